#pragma once
// Test doubles of the shell's platform pieces: a window that records what it is told, and
// an asset table over plain bytes.

#include <map>
#include <string>
#include <vector>

#include <veltrane/assets.hpp>

#include "core/window.hpp"

namespace veltrane::shell::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label = "main", double scale = 1.0, WindowTraits traits = {})
      : Window(std::move(label), traits), scale(scale) {}

  double scale;
  PhysicalSize size{260, 800};
  PhysicalPosition position{10, 20};
  bool maximized = false;
  int drags = 0;
  bool drag_fails = false;
  std::vector<PhysicalSize> sizes_set;
  std::vector<PhysicalPosition> positions_set;

 protected:
  double scale_factor_impl() const override { return scale; }
  PhysicalSize inner_size_impl() const override { return size; }
  PhysicalSize outer_size_impl() const override { return size; }
  PhysicalPosition inner_position_impl() const override { return position; }
  PhysicalPosition outer_position_impl() const override { return position; }
  std::string title_impl() const override { return "veltrane"; }
  bool is_maximized_impl() const override { return maximized; }
  bool is_minimized_impl() const override { return false; }
  bool is_fullscreen_impl() const override { return false; }
  bool is_focused_impl() const override { return true; }
  bool is_visible_impl() const override { return true; }
  bool is_decorated_impl() const override { return false; }
  bool is_resizable_impl() const override { return true; }
  std::optional<Monitor> current_monitor_impl() const override {
    Monitor m;
    m.name = "screen";
    m.size = {1280, 800};
    m.work_area_size = {1280, 770};
    m.scale_factor = scale;
    return m;
  }
  std::optional<Monitor> primary_monitor_impl() const override { return current_monitor_impl(); }
  std::vector<Monitor> available_monitors_impl() const override { return {*current_monitor_impl()}; }
  PhysicalPosition cursor_position_impl() const override { return {1, 2}; }
  Status set_size_impl(PhysicalSize s) override {
    sizes_set.push_back(s);
    size = s;
    return {};
  }
  Status set_position_impl(PhysicalPosition p) override {
    positions_set.push_back(p);
    position = p;
    return {};
  }
  Status start_dragging_impl() override {
    if (drag_fails) return fail("no press");
    ++drags;
    return {};
  }
  void set_maximized_impl(bool m) override { maximized = m; }
};

class MapAssets final : public Assets {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& f) const override {
    for (const auto& [k, v] : files) f(k, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()));
  }
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace veltrane::shell::testing
