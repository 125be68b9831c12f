// The Windows backend: a single-threaded COM apartment (the web view needs one), the
// message loop, and the configured windows, each with its web view, made on the loop's
// first message. A web view that fails while it is being made ends the loop as a window
// that cannot be created does.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <veltrane/result.hpp>

#include "common/exception_barrier.hpp"
#include "core/backend.hpp"
#include "core/shell.hpp"
#include "shell_scripts.hpp"
#include "windows/com_apartment.hpp"
#include "windows/known_folder.hpp"
#include "windows/web_view.hpp"
#include "windows/win32_text.hpp"
#include "windows/win32_window.hpp"

namespace veltrane::shell {
namespace {

// The loop's ready event: the first message it takes.
constexpr UINT kReadyMessage = WM_APP + 0x50;

struct LoopState {
  Shell* shell = nullptr;
  std::vector<std::unique_ptr<win32::Win32Window>> windows;
  int open_windows = 0;
  std::optional<std::string> error;
};

Status create_window(LoopState& state, const WindowSettings& s) {
  Shell& shell = *state.shell;
  const auto& icon = shell.context().default_window_icon;
  auto created = win32::Win32Window::create(s, icon ? &*icon : nullptr, [&state](win32::Win32Window& w) {
    state.shell->channel().detach_window(w);
    if (--state.open_windows == 0) PostQuitMessage(0);
  });
  if (!created) return fail(created.error());
  win32::Win32Window& w = *created.value();
  state.windows.push_back(std::move(created).value());
  // Attached before the page starts loading: its first messages may come while the view
  // is still being made.
  shell.channel().attach_window(w);
  ++state.open_windows;

  auto view = win32::create_web_view(w.hwnd(), shell, s, [&state](const std::string& error) {
    if (!state.error) state.error = error;
    PostQuitMessage(0);
  });
  if (!view) return fail(view.error());
  w.attach_view(std::move(view).value());
  w.show();
  return {};
}

void on_ready(LoopState& state) {
  for (const WindowSettings& s : state.shell->context().config.app.windows) {
    if (!s.create) continue;
    if (auto created = create_window(state, s); !created) {
      state.error = created.error();
      break;
    }
  }
  if (state.error) {
    for (auto& w : state.windows) w->destroy();
    PostQuitMessage(0);
  } else if (state.open_windows == 0) {
    // Nothing to show: the loop would wait for no window at all.
    PostQuitMessage(0);
  }
}

class Win32Backend final : public Backend {
 protected:
  Result<int> run_impl(Shell& shell) override {
    // Left after the windows and their web views are gone.
    const win32::ComApartment com;
    if (!com) return fail("cannot enter a single-threaded COM apartment: " + win32::hresult_text(com.result()));
    LoopState state;
    state.shell = &shell;
    MSG msg{};
    // The thread's message queue exists once it has been peeked at.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    PostMessageW(nullptr, kReadyMessage, 0, 0);
    int exit_code = 0;
    for (;;) {
      const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == -1) {
        state.error = "the message loop failed: " + win32::os_error(GetLastError());
        break;
      }
      if (got == 0) {
        exit_code = static_cast<int>(msg.wParam);
        break;
      }
      if (!msg.hwnd && msg.message == kReadyMessage) {
        // Not called by the system, but what escapes it ends the process as it would in a
        // callback, not through std::terminate.
        guarded("the making of the windows", [&] { on_ready(state); });
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    for (auto& w : state.windows) w->destroy();
    state.windows.clear();
    if (state.error) return fail(*state.error);
    return exit_code;
  }

  std::optional<std::filesystem::path> executable_path_impl() const override { return system_executable_path(); }

  // The roaming application-data folder.
  std::filesystem::path user_config_dir_impl() const override { return win32::roaming_app_data(); }

  // The page's origin under WebView2: plain http to a host of our own.
  std::string app_origin_impl() const override { return "http://veltrane.localhost"; }
  std::string bridge_script_impl() const override { return std::string(kWebview2BridgeJs); }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace veltrane::shell
