#pragma once
// A test double of the WebView2 runtime, built as a WebView2Loader.dll of its own and
// placed beside the test program, which the backend then loads as it loads the real one.
// It records what the backend asked of it and raises the runtime's events on request.
// The test reaches it through the DLL's one extra export, fake_webview2().
//
// It is as strict as the runtime where the runtime is unforgiving: after its browser
// process exited, every object of an environment fails its calls with
// HRESULT_FROM_WIN32(ERROR_INVALID_STATE) but Close, as a closed controller's do; a
// controller whose parent window is destroyed before it is made completes with E_ABORT,
// inside DestroyWindow; BrowserProcessExited follows a browser process's exit. What each
// controller was told is recorded for that controller alone.

#include <windows.h>

#include <WebView2.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::shell::win32::fake {

struct Filter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
};

struct Response {
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::vector<std::uint8_t> body;
};

// What the backend did with one controller and its web view, in the order it did it.
struct ViewRecord {
  // The environment it was made from: 1 for the first made since the reset.
  int environment = 0;
  HWND parent = nullptr;
  RECT bounds{};
  std::optional<COREWEBVIEW2_COLOR> background;
  std::optional<bool> zoom_control, pinch_zoom, dev_tools, web_messages, context_menus, external_drop, detect_scale;
  std::optional<double> rasterization_scale;
  std::optional<bool> visible;
  std::vector<Filter> filters;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> navigations;
  // Messages that reached a document of the web view.
  std::vector<std::wstring> posted;
  // "filter", "script-added" (when its completion has run), "navigate", "reload", in order.
  std::vector<std::string> steps;
  int focus_moves = 0;
  int parent_moves = 0;
  int reloads = 0;
  int closes = 0;
};

struct Record {
  bool environment_created = false;
  bool browser_folder_given = false;
  // The options' TargetCompatibleBrowserVersion; none without options.
  std::optional<std::wstring> target_version;
  std::wstring user_data_folder;
  // Environments made, and controllers asked for, since the reset.
  int environments = 0;
  int controller_requests = 0;
  // Each controller made, in order.
  std::vector<std::shared_ptr<ViewRecord>> views;
  // Objects of the runtime the backend still holds a reference to.
  int live_environments = 0;
  int live_controllers = 0;
  // The calls that make or close the runtime's objects (environment, controller, Close)
  // made from inside one of the runtime's event handlers.
  std::vector<std::string> nested;
};

class Runtime {
 public:
  // Forgets the web views and any failure asked for.
  virtual void reset() = 0;
  // Failures to give, for the next `count` environments or controllers: the call's own
  // result, then the completion's.
  virtual void fail_environment(HRESULT call, HRESULT completion, int count = INT_MAX) = 0;
  virtual void fail_controller(HRESULT completion, int count = INT_MAX) = 0;
  // The runtime the loader finds installed (its version string), or none.
  virtual void install_runtime(const wchar_t* version) = 0;
  // A request's address that cannot be read, and the next `count` responses that cannot
  // be made.
  virtual void fail_request_uri(bool fail) = 0;
  virtual void fail_responses(int count) = 0;

  // Completions (of environments, controllers and scripts) held back from here on, until
  // run one by one, oldest or newest first.
  virtual void hold_completions(bool hold) = 0;
  virtual int held_completions() const = 0;
  virtual void run_held(bool newest_first = false) = 0;
  // How long after a browser process's exit its environment raises BrowserProcessExited;
  // never with a negative value.
  virtual void browser_exit_delay(int milliseconds) = 0;
  // Raises BrowserProcessExited now on each environment whose browser process failed.
  virtual void raise_browser_exited() = 0;

  virtual const Record& record() const = 0;

  // Events of the newest live web view. A request of the page: answered by the backend's
  // handler when a filter matches (or always, with `unfiltered`); nothing when it left
  // the request alone.
  virtual std::optional<Response> request(const std::wstring& uri, bool unfiltered = false) = 0;
  // A string message (or, with nullptr, a non-string one) of the top document `source`.
  virtual void message(const std::wstring& source, const std::wstring* text) = 0;
  // True when the backend cancelled the navigation, or handled the new window.
  virtual bool navigation_starting(const std::wstring& uri) = 0;
  virtual bool new_window(const std::wstring& uri) = 0;
  // A new top document begins (ContentLoading), as when the page loads itself again.
  virtual void new_document() = 0;
  // The top document goes to `uri`, as a link or the page's script takes it there:
  // NavigationStarting, then, unless it was cancelled, the commit (Source and
  // SourceChanged). An about: address commits even when cancelled, as the runtime's
  // about:blank did (WebView2Feedback#3321). True when it committed.
  virtual bool top_document_goes_to(const std::wstring& uri) = 0;
  // True when the backend cancelled the download.
  virtual bool download_starting() = 0;
  // A process of the runtime failed, with the exit code a runtime from 1.0.818.41 on
  // tells. The browser process's failure closes every web view of its environment for
  // good, as the runtime's does. `fail_reload`: the next Reload() fails.
  virtual void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::optional<int> exit_code) = 0;
  virtual void fail_reload(HRESULT result) = 0;

 protected:
  ~Runtime() = default;
};

}  // namespace veltrane::shell::win32::fake

extern "C" veltrane::shell::win32::fake::Runtime* fake_webview2();
