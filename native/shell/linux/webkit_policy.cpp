// What a window's WebKit view loads (the rule is core/load_policy.hpp's).
//
// The channel tells the top document's entry point from a frame's own handler (by the
// channel key), but neither a frame that uses the entry point nor one top document from
// the next: hence the rule. WebKit does not say which frame a navigation is for, so a
// navigation to a host is refused when no frame may load it, before anything asks that
// host, and each response by the frame it is for. A page shown again from the
// back/forward cache gets no response, but only documents the rule let in are there.
//
// Nothing in the product downloads and the capability set grants no such thing, yet WebKit
// would save a download into the user's folder unasked, over a file of the same name. So
// a response that asks to be saved is not taken, and any other download is cancelled
// before it has a destination.
#include "core/load_policy.hpp"
#include "linux/webkit_view.hpp"

namespace veltrane::shell::gtk {
namespace {

bool allows(const WindowOrigins& origins, LoadTarget target, const char* uri) {
  return uri && may_load(origins, target, uri);
}

// "scheme://…". Addresses without a host (data:, blob:, about:) ask no server: a response
// decides them, or, as a download, the download signal.
bool names_a_host(const char* uri) {
  if (!uri || !g_ascii_isalpha(uri[0])) return false;
  const char* p = uri + 1;
  while (g_ascii_isalnum(*p) || *p == '+' || *p == '-' || *p == '.') ++p;
  return g_str_has_prefix(p, "://");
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

bool allowed(const WindowOrigins& origins, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (is_attachment(webkit_response_policy_decision_get_response(response))) return false;
    return allows(origins,
                  webkit_response_policy_decision_is_main_frame_main_resource(response) ? LoadTarget::top_document
                                                                                        : LoadTarget::frame,
                  uri);
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return allows(origins, LoadTarget::new_window, uri);
  return !names_a_host(uri) || allows(origins, LoadTarget::top_document, uri) ||
         allows(origins, LoadTarget::frame, uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (allowed(*static_cast<const WindowOrigins*>(data), decision, type)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void refuse_downloads(WebKitWebContext* web_context) {
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void enforce_load_policy(WebKitWebView* view, const WindowOrigins& origins) {
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), new WindowOrigins(origins),
      [](gpointer data, GClosure*) { delete static_cast<WindowOrigins*>(data); }, GConnectFlags(0));
}

}  // namespace veltrane::shell::gtk
