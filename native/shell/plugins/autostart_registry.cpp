// Start at login through the per-user Run key, with Explorer's approval value beside it.
#include "autostart.hpp"

#include <algorithm>

namespace veltrane::shell {
namespace {

// "Enabled" as Explorer writes it: 02 followed by eleven zero bytes.
const std::vector<std::uint8_t> kApproved = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class RegistryStartAtLogin final : public StartAtLogin {
 public:
  RegistryStartAtLogin(std::shared_ptr<Registry> registry, std::string name, std::string exe_path)
      : registry_(std::move(registry)), name_(std::move(name)), command_(registry_run_command(exe_path)) {}

  std::variant<bool, std::string> is_enabled() const override {
    auto run = registry_->open(kRunKey, Registry::Access::read);
    if (auto* error = std::get_if<std::string>(&run)) return "cannot open the Run key: " + *error;
    if (!std::get<0>(run)->read(name_)) return false;
    auto approved = registry_->open(kApprovedKey, Registry::Access::read);
    if (std::holds_alternative<std::string>(approved)) return true;
    auto data = std::get<0>(approved)->read(name_);
    if (!data || data->size() < 8) return true;
    // Explorer marks a switched-off entry by a non-zero time stamp in the last eight bytes.
    return std::all_of(data->end() - 8, data->end(), [](std::uint8_t b) { return b == 0; });
  }

  Status enable() override {
    auto run = registry_->open(kRunKey, Registry::Access::set_value);
    if (auto* error = std::get_if<std::string>(&run)) return "cannot open the Run key: " + *error;
    if (auto error = std::get<0>(run)->set_string(name_, command_)) return "cannot write the Run value: " + *error;
    auto approved = registry_->open(kApprovedKey, Registry::Access::set_value);
    if (std::holds_alternative<std::string>(approved)) return std::nullopt;  // no approval key: nothing to approve
    if (auto error = std::get<0>(approved)->set_binary(name_, kApproved))
      return "cannot write the approval value: " + *error;
    return std::nullopt;
  }

  Status disable() override {
    auto run = registry_->open(kRunKey, Registry::Access::set_value);
    if (auto* error = std::get_if<std::string>(&run)) return "cannot open the Run key: " + *error;
    if (auto error = std::get<0>(run)->remove(name_)) return "cannot delete the Run value: " + *error;
    return std::nullopt;
  }

 private:
  std::shared_ptr<Registry> registry_;
  std::string name_;
  std::string command_;
};

}  // namespace

std::string registry_run_command(std::string_view exe_path) { return "\"" + std::string(exe_path) + "\" "; }

std::unique_ptr<StartAtLogin> make_registry_start_at_login(std::shared_ptr<Registry> registry, std::string name,
                                                           std::string exe_path) {
  return std::make_unique<RegistryStartAtLogin>(std::move(registry), std::move(name), std::move(exe_path));
}

}  // namespace veltrane::shell
