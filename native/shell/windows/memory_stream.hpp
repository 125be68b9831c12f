#pragma once
// The body of a response the web view gets: a stream over a copy of its bytes. Alone in
// its file (memory_stream.cpp), so that a test build can link one of its own in its place.

#include <windows.h>

#include <cstdint>
#include <span>

#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

// Null when none can be made.
Com<IStream> memory_stream(std::span<const std::uint8_t> bytes);

}  // namespace veltrane::shell::win32
