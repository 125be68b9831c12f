// What a window's WebView2 view loads (the rule is core/load_policy.hpp's): the runtime
// asks before every navigation of the top document, before it would open a window, and
// before it saves a download, which is always refused. A top document that commits all
// the same (the runtime has let about:blank through a cancelled navigation,
// WebView2Feedback#3321) is replaced by the start page.
// Frames are left to the runtime: a frame's own posts never reach the top document's
// handler, and one of another origin cannot reach the top document's entry point.
#include "core/load_policy.hpp"
#include "windows/webview2_view.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

template <class Args>
bool allows(const WindowOrigins& origins, LoadTarget target, Args* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return false;
  const std::string uri = raw ? narrow(raw) : std::string();
  CoTaskMemFree(raw);
  return may_load(origins, target, uri);
}

HRESULT on_navigation(const WindowOrigins& origins, ICoreWebView2NavigationStartingEventArgs* args) {
  return allows(origins, LoadTarget::top_document, args) ? S_OK : args->put_Cancel(TRUE);
}

// The top document's address changed: one the policy refuses has no channel and no way
// back to the page, which is loaded again as at start.
HRESULT on_source_changed(const WindowOrigins& origins, const std::wstring& start, ICoreWebView2* view) {
  LPWSTR raw = nullptr;
  if (!view || FAILED(view->get_Source(&raw))) return S_OK;
  const std::string source = raw ? narrow(raw) : std::string();
  CoTaskMemFree(raw);
  if (may_load(origins, LoadTarget::top_document, source)) return S_OK;
  return view->Navigate(start.c_str());
}

// Handled without a window: the runtime opens none. Links for a new window go to the
// system browser (the opener's link interception).
HRESULT on_new_window(const WindowOrigins& origins, ICoreWebView2NewWindowRequestedEventArgs* args) {
  return allows(origins, LoadTarget::new_window, args) ? S_OK : args->put_Handled(TRUE);
}

// Nothing in the product downloads and the capability set grants no such thing, yet the
// runtime would save a link's download or "Save as" into the user's folder unasked.
HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) { return args->put_Cancel(TRUE); }

}  // namespace

HRESULT enforce_load_policy(ICoreWebView2& view, const WindowOrigins& origins, const std::string& start_page) {
  EventRegistrationToken token;
  HRESULT hr = view.add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>([origins](ICoreWebView2*,
                                                                      ICoreWebView2NavigationStartingEventArgs* args) {
        return on_navigation(origins, args);
      }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view.add_SourceChanged(
      callback<ICoreWebView2SourceChangedEventHandler>([origins, start = widen(start_page)](
                                                           ICoreWebView2* sender,
                                                           ICoreWebView2SourceChangedEventArgs*) {
        return on_source_changed(origins, start, sender);
      }).get(),
      &token);
  if (FAILED(hr)) return hr;
  hr = view.add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>([origins](ICoreWebView2*,
                                                                      ICoreWebView2NewWindowRequestedEventArgs* args) {
        return on_new_window(origins, args);
      }).get(),
      &token);
  if (FAILED(hr)) return hr;
  auto view4 = Com<ICoreWebView2>::share(&view).as<ICoreWebView2_4>();
  if (!view4) return E_NOINTERFACE;
  return view4->add_DownloadStarting(
      callback<ICoreWebView2DownloadStartingEventHandler>([](ICoreWebView2*,
                                                             ICoreWebView2DownloadStartingEventArgs* args) {
        return on_download(args);
      }).get(),
      &token);
}

}  // namespace veltrane::shell::win32
