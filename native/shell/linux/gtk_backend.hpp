#pragma once
// The GTK 3 + WebKitGTK 4.1 backend. Only this folder sees GTK and WebKit types.

#include <memory>

#include "core/backend.hpp"

namespace veltrane::shell::gtk {

std::unique_ptr<Backend> make_gtk_backend();

}  // namespace veltrane::shell::gtk
