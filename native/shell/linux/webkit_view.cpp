#include "linux/webkit_view.hpp"

#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "core/origin.hpp"
#include "core/shell.hpp"
#include "linux/glib_ref.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell::gtk {
namespace {

// The name under which the page's entry point (webkit-bridge.js) posts its messages.
constexpr const char* kHandlerName = "veltrane";

using UserScriptRef = Ref<WebKitUserScript, webkit_user_script_unref>;

// The message inside {key, message} when the key is the window's; nothing otherwise.
ObjectRef<JSCValue> keyed_message(JSCValue* value, const std::string& key) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return {};
  ObjectRef<JSCValue> given(jsc_value_object_get_property(value, "key"));
  bool match = false;
  if (jsc_value_is_string(given.get())) {
    BytesRef bytes(jsc_value_to_string_as_bytes(given.get()));
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes.get(), &size) : nullptr;
    match = data && std::string_view(static_cast<const char*>(data), size) == key;
  }
  return ObjectRef<JSCValue>(match ? jsc_value_object_get_property(value, "message") : nullptr);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* posted, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* self = static_cast<WebKitShellView*>(data);
  std::string answer;
  ObjectRef<JSCValue> value = self->view ? keyed_message(posted, self->channel_key) : ObjectRef<JSCValue>();
  if (!self->view) {
    answer = Channel::encode(Reply::fail("the window is closed"));
  } else if (!value) {
    // A frame posting to its own handler: it may be of any origin, a sandboxed one (null)
    // included, so it is never taken for the window's page.
    answer = Channel::encode(Reply::fail("refused: the message does not come from the window's page"));
  } else if (!jsc_value_is_string(value.get())) {
    answer = Channel::malformed("not a string");
  } else {
    // As bytes: a text with a NUL character must not be cut short.
    BytesRef bytes(jsc_value_to_string_as_bytes(value.get()));
    gsize size = 0;
    const char* data_ptr = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : "";
    answer = self->shell.handle_message(std::string_view(data_ptr ? data_ptr : "", size),
                                        Caller{self->label, self->label, self->page_uri});
  }
  BytesRef out(g_bytes_new(answer.data(), answer.size()));
  ObjectRef<JSCValue> result(jsc_value_new_string_from_bytes(jsc_value_get_context(posted), out.get()));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

// 128 random bits as hex: a page of another origin in a frame cannot guess it.
std::optional<std::string> random_key() {
  unsigned char bytes[16];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string channel_key_script(const std::string& key) {
  std::string source(kChannelKeyJs);
  constexpr std::string_view kPlaceholder = "@CHANNEL_KEY@";
  source.replace(source.find(kPlaceholder), kPlaceholder.size(), key);
  return source;
}

void free_vector(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse r;
  if (!uri || !of_app_origin(uri)) {
    const std::string text = std::string("not found: ") + (uri ? uri : "");
    r.status = 404;
    r.mime = "text/plain; charset=utf-8";
    r.body.assign(text.begin(), text.end());
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    r = shell->serve(path ? path : "/");
  }
  auto* body = new std::vector<std::uint8_t>(std::move(r.body));
  const gsize size = body->size();
  BytesRef bytes(g_bytes_new_with_free_func(body->data(), size, free_vector, body));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), r.status, r.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), r.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool of_app_origin(std::string_view uri) { return is_app_origin(uri, kAppOrigin); }

Result<std::unique_ptr<WebKitShellView>> WebKitShellView::create(Shell& shell, const WindowSettings& s) {
  std::unique_ptr<WebKitShellView> self(new WebKitShellView(shell, s.label));

  // Our scheme, the injected scripts and the command channel.
  ObjectRef<WebKitWebContext> web_context(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(web_context.get(), std::string(kAppScheme).c_str(), on_scheme_request, &shell,
                                         nullptr);
  refuse_downloads(web_context.get());
  auto key = random_key();
  if (!key) return fail("cannot make the command channel's key of window " + s.label);
  self->channel_key = *key;
  ObjectRef<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  std::vector<std::string> sources{channel_key_script(self->channel_key)};
  for (const std::string& source : shell.page_scripts()) sources.push_back(source);
  for (const std::string& source : sources) {
    UserScriptRef script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm.get(), script.get());
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), kHandlerName, nullptr))
    return fail("cannot register the command channel of window " + s.label);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(ucm.get(), signal.c_str(), G_CALLBACK(on_script_message), self.get());

  GtkWidget* view_widget = new_webkit_view(web_context.get(), ucm.get());
  if (!view_widget) return fail("cannot create the web view of window " + s.label);
  self->view = WEBKIT_WEB_VIEW(view_widget);

  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // WebKitGTK has no built-in page-zoom keys, so zoom_hotkeys_enabled off needs nothing.

  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view, &clear);
  } else if (s.background_color) {
    const auto& c = *s.background_color;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(self->view, &color);
  }

  enforce_load_policy(*self);
  return self;
}

void WebKitShellView::load(const WindowSettings& s) {
  std::string url;
  if (const auto* app = std::get_if<AppPath>(&s.url))
    url = app_url(kAppOrigin, app->path);
  else
    url = std::get<Url>(s.url).to_string();
  webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace veltrane::shell::gtk
