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

  Result<bool> is_enabled() const override {
    auto run = registry_->open(kRunKey, Registry::Access::read);
    if (!run) return fail("cannot open the Run key: " + run.error());
    if (!(*run)->read(name_)) return false;
    auto approved = registry_->open(kApprovedKey, Registry::Access::read);
    if (!approved) return true;
    auto data = (*approved)->read(name_);
    if (!data || data->size() < 8) return true;
    // Explorer marks a switched-off entry by a non-zero time stamp in the last eight bytes.
    return std::all_of(data->end() - 8, data->end(), [](std::uint8_t b) { return b == 0; });
  }

  Status enable() override {
    auto run = registry_->open(kRunKey, Registry::Access::set_value);
    if (!run) return fail("cannot open the Run key: " + run.error());
    if (auto set = (*run)->set_string(name_, command_); !set) return fail("cannot write the Run value: " + set.error());
    auto approved = registry_->open(kApprovedKey, Registry::Access::set_value);
    if (!approved) return {};  // no approval key: nothing to approve
    if (auto set = (*approved)->set_binary(name_, kApproved); !set)
      return fail("cannot write the approval value: " + set.error());
    return {};
  }

  Status disable() override {
    auto run = registry_->open(kRunKey, Registry::Access::set_value);
    if (!run) return fail("cannot open the Run key: " + run.error());
    if (auto removed = (*run)->remove(name_); !removed) return fail("cannot delete the Run value: " + removed.error());
    return {};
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
