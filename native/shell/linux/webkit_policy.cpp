// What a shell window's web view loads, and which address the channel takes for its page.
//
// The channel tells the top document's entry point from a frame's own handler (by the
// channel key), but neither a frame that uses the entry point nor one top document from
// the next. So what could post as if it were the application's own page is not loaded:
// a frame of another origin inside the page, and a page of another origin that would
// load the application's page in its place or go back to it (its last messages could
// reach the channel after that page has taken over).
//
// Nothing in the product downloads and the capability set grants no such thing, yet WebKit
// would save a download into the user's folder unasked, over a file of the same name. So
// a response that asks to be saved is not taken, and any other download is cancelled
// before it has a destination.
#include "core/origin.hpp"
#include "linux/webkit_view.hpp"

namespace veltrane::shell::gtk {
namespace {

bool allowed_subframe(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  // about:blank and about:srcdoc take their parent's origin, or a null one when the frame
  // is sandboxed; such a frame cannot reach the channel as the page (on_script_message).
  return of_app_origin(u) || u == "about:blank" || u == "about:srcdoc";
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!value) return false;
  // The disposition type, before any parameter, as WebKit reads it.
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

bool may_replace_page(const WebKitShellView& view, const char* uri) {
  return !(uri && of_app_origin(uri)) || view.page_uri.empty() || of_app_origin(view.page_uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* self = static_cast<WebKitShellView*>(data);
  // A page shown again from the back/forward cache gets no response to refuse: its
  // navigation is refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (may_replace_page(*self, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  bool allowed;
  if (is_attachment(webkit_response_policy_decision_get_response(response)))
    allowed = false;
  else if (webkit_response_policy_decision_is_main_frame_main_resource(response))
    allowed = may_replace_page(*self, uri);
  else
    allowed = allowed_subframe(uri);
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<WebKitShellView*>(data)->page_uri = uri ? uri : "";
}

// Same-document navigations (history.pushState, fragments) change the address without a
// load; they never change the origin.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebKitShellView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && !self->page_uri.empty() && origin_of(uri) == origin_of(self->page_uri)) self->page_uri = uri;
}

}  // namespace

void refuse_downloads(WebKitWebContext* web_context) {
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void enforce_load_policy(WebKitShellView& view) {
  g_signal_connect(view.view, "decide-policy", G_CALLBACK(on_decide_policy), &view);
  g_signal_connect(view.view, "load-changed", G_CALLBACK(on_load_changed), &view);
  g_signal_connect(view.view, "notify::uri", G_CALLBACK(on_uri_changed), &view);
}

}  // namespace veltrane::shell::gtk
