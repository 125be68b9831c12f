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
//
// Some top documents are refused by no decision: about:blank, about:srcdoc and the like ask
// for no response, and a navigation may be a frame's. Such a document commits, and the
// window's page is gone with nothing to bring it back: the start page is loaded again in
// its place. A top document at the bare origin is loaded at the origin's root path, where
// the shell's scripts go. A failed load shows no page of WebKit's own (which commits under
// the failed address): the page stays as it was.
#include <optional>
#include <string>

#include "core/load_policy.hpp"
#include "core/origin.hpp"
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

struct Policy {
  WindowOrigins origins;
  std::string start_url;
};

// The top document's address with the root path, where the bare origin is refused.
std::optional<std::string> at_root_path(const WindowOrigins& origins, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return std::nullopt;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return std::nullopt;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri) return std::nullopt;
  std::string rooted = with_root_path(uri);
  if (rooted == uri || !may_load(origins, LoadTarget::top_document, rooted)) return std::nullopt;
  return rooted;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& policy = *static_cast<const Policy*>(data);
  if (allowed(policy.origins, decision, type)) return FALSE;
  const std::optional<std::string> rooted = at_root_path(policy.origins, decision, type);
  webkit_policy_decision_ignore(decision);
  if (rooted) webkit_web_view_load_uri(view, rooted->c_str());
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const auto& policy = *static_cast<const Policy*>(data);
  if (allows(policy.origins, LoadTarget::top_document, webkit_web_view_get_uri(view))) return;
  webkit_web_view_load_uri(view, policy.start_url.c_str());
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer) { return TRUE; }

}  // namespace

void refuse_downloads(WebKitWebContext* web_context) {
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void enforce_load_policy(WebKitWebView* view, const WindowOrigins& origins, const std::string& start_url) {
  // The view's own data, freed after its handlers are gone.
  auto* policy = new Policy{origins, start_url};
  g_object_set_data_full(G_OBJECT(view), "veltrane-load-policy", policy,
                         [](gpointer data) { delete static_cast<Policy*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), policy);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace veltrane::shell::gtk
