#pragma once
// The few desktop calls the plugins need, kept behind an interface so the plugins' logic
// builds and tests without a display or a desktop session. One backend per platform.

#include <memory>
#include <string>

#include <veltrane/result.hpp>

namespace veltrane::shell {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Opens the URI with the system's default handler; the error text when that fails.
  virtual Status open_uri(const std::string& uri) const = 0;
};

// The backend of the platform the shell is built for.
std::shared_ptr<const DesktopServices> system_desktop_services();

}  // namespace veltrane::shell
