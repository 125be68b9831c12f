// The command channel and the injected scripts in the real GTK/WebKitGTK shell, with the
// real application context (its access record decides every call). Run under Xvfb.
//
// The shell serves a test page in place of the widget (pages/channel.html, beside a
// second, hidden window whose channel key its frames try, or with the argument "drag"
// pages/drag.html, with "drop" pages/drop.html, with "leave" a page that tries to leave
// for a local HTTP server, for documents of no origin and for the bare origin,
// pages/remote-start.html); with "remote" and "download" the window's start page is one of
// that server's instead (pages/remote.html, pages/download.html). The page drives the
// channel and reports by requesting /__report/<base64url JSON>, which this program checks.
// A stand-in "opener" plugin records the links the
// interception hands over, so nothing is opened. Other tests can follow the same pattern: a page of their own, a report
// request, checks here.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>
#include <veltrane/app_context.hpp>

#include "common/base64.hpp"
#include "core/backend.hpp"
#include "core/shell.hpp"
#include "channel_test_pages.hpp"
#include "report_page.hpp"
#include "shell_scripts.hpp"
#include "x11_clock.hpp"

namespace veltrane::shell {
namespace {

using nlohmann::json;
using namespace testing;

std::vector<std::string> g_opened;
bool g_drag_mode = false;
bool g_drop_mode = false;
bool g_remote_mode = false;
bool g_leave_mode = false;
bool g_download_mode = false;
// Download mode: the user's folder (HOME, with no download folder configured) and the
// file in it that the page tries to overwrite.
std::filesystem::path g_home;
constexpr std::string_view kKeptText = "the user's own notes";
// The dispositions of the responses at /attachment/<n> (spellings WebKit takes for a
// download), and the downloads WebKit started (the shell cancels each) and the loads that
// failed, as the test sees them.
constexpr const char* kDispositions[] = {"attachment; filename=\"notes.txt\"", " Attachment ; x", "ATTACHMENT"};
std::vector<std::string> g_downloads;
int g_downloads_finished = 0;
std::vector<std::string> g_failed_loads;
guint g_remote_port = 0;
int g_remote_page_requests = 0;
std::string g_remote_refusal;
int g_drops = 0;
std::string g_dropped_uri;
std::atomic<bool> g_input_done{false};
std::string g_close_refusal;
// Channel mode: a second, hidden window whose page posts this once through its entry
// point; its channel key, read off that post, is what the main window's frames forge.
constexpr std::string_view kOtherWindowPost = "from the other window";
std::string g_other_window_key;

class RecordingOpener final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  Reply invoke(const Invocation& call) override {
    if (call.command == "open_url" && call.args.contains("url") && call.args["url"].is_string())
      g_opened.push_back(call.args["url"].get<std::string>());
    return Reply::of(nullptr);
  }
  std::optional<std::string> page_script() const override { return std::string(kLinkInterceptionJs); }
};

[[noreturn]] void check_drag_report(const json& r) {
  const json press1 = {{"where", "window"}, {"detail", 1}, {"prevented", false}};
  expect(r["child"] ==
             json{{"moved", {0, 0}}, {"seen", {press1, {{"where", "region"}, {"detail", 1}, {"prevented", false}}}}},
         "a press on a child of a drag region reaches the page unchanged and does not move the window", r["child"]);
  expect(r["click"] == json{{"moved", {0, 0}}, {"seen", json::array()}},
         "a click on a drag region is stopped there; the pointer moving on after it does not move the window",
         r["click"]);
  const json& presses = r["presses"];
  expect(presses["1"] == json{{"moved", {100, 50}}, {"seen", json::array()}},
         "a press on the drag region itself moves the window with the pointer and is stopped there", presses["1"]);
  expect(presses["2"] == json{{"moved", {0, 0}}, {"seen", json::array()}},
         "both presses of a double click on a drag region are stopped there; the window does not move", presses["2"]);
  auto seen_as = [](int detail) {
    return json::array({{{"where", "window"}, {"detail", detail}, {"prevented", false}},
                        {{"where", "region"}, {"detail", detail}, {"prevented", false}}});
  };
  expect(presses["3"] == json{{"moved", {0, 0}}, {"seen", seen_as(3)}},
         "a third press in a row reaches the page unchanged and does not move the window", presses["3"]);
  json fourth = seen_as(3);
  for (const json& e : seen_as(4)) fourth.push_back(e);
  expect(presses["4"] == json{{"moved", {0, 0}}, {"seen", fourth}},
         "third and fourth presses in a row reach the page unchanged and do not move the window", presses["4"]);
  finish();
}

[[noreturn]] void check_drop_report(const json& r) {
  expect(!r.contains("unmapped"), "the X server maps the shell's window");
  expect(g_drops > 0, "the shell's window received the dropped file");
  expect(r["href"] == "veltrane://localhost/index.html", "the web view did not navigate to the dropped file", r);
  finish();
}

std::string remote_url(std::string_view path) {
  return "http://127.0.0.1:" + std::to_string(g_remote_port) + "/" + std::string(path);
}

[[noreturn]] void check_remote_report(const json& r) {
  expect(r["entry"] == "function", "the entry point is on a remote start page too", r);
  expect(r["call"] == error_of(g_remote_refusal), "a granted command from a remote page is refused as remote", r);
  expect(!r.contains("cameBack") && r["href"] == remote_url("remote.html"),
         "a remote start page loads neither the application's page in its place nor a page of another origin", r);
  finish();
}

// Leave mode: where the page tries to go, one per load of it after the first, and where
// the load after it must be. A top document of no origin the window may show can still
// commit (WebKit does not say which frame a navigation is for, and some documents ask for
// no response): the start page is loaded again in its place. The bare origin is loaded at
// its root path, where the shell's scripts go.
constexpr const char* kStartPage = "veltrane://localhost/index.html";
const std::pair<const char*, const char*> kLeaves[] = {
    {"about:blank", kStartPage},
    {"about:blank#x", kStartPage},
    {"about:srcdoc", kStartPage},
    {"a meta refresh to about:blank", kStartPage},
    {"top.location from a frame sandboxed with allow-scripts allow-top-navigation", kStartPage},
    {"the bare origin with a query", "veltrane://localhost/?x=1"},
    {"the bare origin", "veltrane://localhost/"},
};
int g_leave_loads = 0;
// The top documents that committed, as the view reports them.
std::vector<std::string> g_committed;

void check_leave_report(const json& r) {
  const int step = r.value("step", -1);
  const json detail = {{"report", r}, {"committed", g_committed}};
  if (step == 0 || step < 0) {
    // A report of no step comes from the other origin's page.
    expect(step == 0 && r["href"] == kStartPage && g_remote_page_requests == 0,
           "the application's page does not leave for a page of another origin, which is not even asked for",
           {{"report", r}, {"requests", g_remote_page_requests}});
    if (step < 0) finish();
    return;
  }
  if (!r.contains("failed") && step <= int(std::size(kLeaves))) {
    const auto& [leave, back_at] = kLeaves[step - 1];
    expect(r["href"] == back_at && r["entry"] == "function",
           std::string("after ") + leave + ", the page is at " + back_at + " with the entry point", detail);
    return;
  }
  // The revoked blob: address, last, from the page where the last leave brought it.
  bool error_page = false;
  for (const std::string& uri : g_committed) error_page = error_page || uri.rfind("blob:", 0) == 0;
  expect(r.contains("failed") && !error_page && r["href"] == std::end(kLeaves)[-1].second && r["entry"] == "function",
         "a failed load of the top document shows no error page: the page stays, with the entry point", detail);
  finish();
}

gboolean on_load_changed(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 2 || !G_VALUE_HOLDS_OBJECT(&params[0]) || g_value_get_enum(&params[1]) != WEBKIT_LOAD_COMMITTED) return TRUE;
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&params[0])));
  g_committed.push_back(uri ? uri : "");
  return TRUE;
}

[[noreturn]] void check_download_report(const json& r) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(g_home)) names.push_back(e.path().filename().string());
  std::ifstream in(g_home / "notes.txt", std::ios::binary);
  const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  expect(names == std::vector<std::string>{"notes.txt"} && kept == kKeptText,
         "no download reaches the user's folder: the file there is unchanged and nothing is beside it",
         {{"names", names}, {"notes.txt", kept}});
  expect(r["href"] == remote_url("download.html"), "an attachment response leaves the page where it is", r);
  std::vector<std::string> from_responses;
  for (const std::string& uri : g_downloads)
    if (uri.find("/attachment/") != std::string::npos) from_responses.push_back(uri);
  expect(from_responses.empty(), "an attachment response is refused before it becomes a download",
         json(from_responses));
  std::error_code ec;
  std::filesystem::remove_all(g_home.parent_path(), ec);
  finish();
}

void check_report(const json& r) {
  if (g_download_mode) check_download_report(r);
  if (g_remote_mode) check_remote_report(r);
  if (g_leave_mode) return check_leave_report(r);
  if (g_drag_mode) check_drag_report(r);
  if (g_drop_mode) check_drop_report(r);
  expect(r["entry"] == json{{"type", "function"}, {"writable", false}, {"enumerable", false}, {"configurable", false}},
         "the entry point is a non-writable, non-enumerable function", r["entry"]);
  expect(r["close"] == error_of(g_close_refusal), "an ungranted command is refused with the access record's text",
         r["close"]);
  expect(r["notString"] == error_of("malformed message: not a string"), "a message that is not a string",
         r["notString"]);
  const auto rejected = [](const char* kind) {
    return json{{"rejected", std::string("TypeError: __veltrane_ipc takes the message as a string, not ") + kind}};
  };
  expect(r["notStringEntry"] == json{{"function", rejected("function")},
                                     {"symbol", rejected("symbol")},
                                     {"proxy", rejected("object")},
                                     {"throwingGetter", rejected("object")},
                                     {"null", rejected("null")},
                                     {"stringObject", rejected("object")}},
         "the entry point rejects anything but a string at once, reading nothing of it", r["notStringEntry"]);
  expect(r["notJson"] == error_of("malformed message: not JSON"), "a message that is not JSON", r["notJson"]);
  expect(r["noCmd"] == error_of("malformed message: no \"cmd\" text"), "a message without cmd", r["noCmd"]);
  expect(r["argsArray"] == error_of("malformed message: \"args\" is not an object"), "args that are not an object",
         r["argsArray"]);
  expect(r["badBody"] == error_of("malformed message: \"body\" is not Base64 text"), "a body that is not Base64",
         r["badBody"]);
  expect(r["tooLarge"] == error_of("message too large: 8388609 bytes (limit 8388608)"), "a message above the limit",
         r["tooLarge"]);
  expect(r["withNul"] == error_of("malformed message: not JSON"), "a NUL character does not cut the message short",
         r["withNul"]);
  expect(r["scale"] == json{{"ok", true}, {"value", 1.0}}, "the shell keeps answering after malformed messages",
         r["scale"]);
  expect(r["title"] == json{{"ok", true}, {"value", "veltrane"}}, "the window's title", r["title"]);
  expect(r["innerSize"] == json{{"ok", true}, {"value", {{"width", 260}, {"height", 800}}}},
         "the window's inner size is 260 x 800", r["innerSize"]);
  expect(r["decorated"] == json{{"ok", true}, {"value", false}}, "the window is undecorated", r["decorated"]);

  const json& links = r["links"];
  const json intercepted = {"blankHttps", "ctrlHttp", "shiftHttp", "child", "shadow", "mailto", "tel", "svg"};
  for (auto it = links.begin(); it != links.end(); ++it) {
    const bool want = std::find(intercepted.begin(), intercepted.end(), it.key()) != intercepted.end();
    expect(it.value() == want, "link " + it.key() + (want ? " is intercepted" : " is left to the web view"),
           it.value());
  }
  const std::vector<std::string> want_urls = {
      "https://example.com/b?q=1#f", "http://example.org/x",       "http://example.org/y", "https://example.net/c",
      "https://shadow.example/s",    "mailto:someone@example.com", "tel:+1-555-0100",      "https://svg.example/v"};
  expect(g_opened == want_urls, "intercepted links reach open_url absolute and normalised, in order", json(g_opened));
  std::cout << "# mean round trip of plugin:window|scale_factor: " << r["roundTripMs"].dump() << " ms\n";
  expect(r["frameMessages"] == json::array({"own"}), "a frame of our origin loads, a foreign frame does not",
         r["frameMessages"]);
  const json& frames = r["channelFrames"];
  const json scale = value_of(1.0);
  expect(frames["own"]["origin"] == "veltrane://localhost" &&
             json::parse(frames["own"]["entry"].get<std::string>(), nullptr, false) == scale,
         "a frame of our origin reaches the channel through the page's entry point", frames["own"]);
  const json refused = error_of("refused: the message does not come from the window's page");
  const auto answer = [](const json& reply) {
    return reply.is_string() ? json::parse(reply.get<std::string>(), nullptr, false) : json();
  };
  const std::pair<const char*, const char*> forged[] = {
      {"wrongKey", "a wrong key of the right length"},
      {"emptyKey", "an empty key"},
      {"otherWindowKey", "the key of another window"},
  };
  for (const char* name : {"sandboxedOwnPage", "sandboxedSrcdoc"}) {
    const json& f = frames[name];
    const std::string frame = std::string("a sandboxed frame (") + name + ")";
    expect(f["origin"] == "null" && f["entry"] == "unreachable", frame + " cannot reach the page's entry point", f);
    expect(answer(f["handler"]) == refused, frame + " posting to its own handler is not admitted as the page", f);
    const json keyed = f.value("keyed", json::object());
    for (const auto& [post, what] : forged)
      expect(answer(keyed.value(post, json())) == refused,
             frame + " posting with " + what + " is not admitted as the page", keyed.value(post, json()));
  }

  finish();
}

// Drag mode: the double-click time and distance GTK counts clicks by (WebKit's count, the
// page's `detail`, reads the same settings), and the X server's stamp of the last press on
// the web view.
int g_double_click_time = -1;
int g_double_click_distance = 0;
std::optional<guint32> g_last_press;

gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->type == GDK_BUTTON_PRESS) g_last_press = event->time;
  return FALSE;
}

std::string double_click_settings() {
  if (g_double_click_time < 0) {
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &g_double_click_time, "gtk-double-click-distance",
                 &g_double_click_distance, nullptr);
    for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "veltrane") == 0)
        g_signal_connect(gtk_bin_get_child(GTK_BIN(l->data)), "button-press-event", G_CALLBACK(on_view_press), nullptr);
  }
  return json{{"time", g_double_click_time}, {"distance", g_double_click_distance}}.dump();
}

// Real pointer input off the main thread, so that the shell's loop keeps handling the events.
void run_xdotool(std::string args) {
  std::thread([cmd = "xdotool " + std::move(args)] {
    if (std::system(cmd.c_str()) != 0) std::cout << "# xdotool failed\n";
  }).detach();
}

// `presses` presses in a row at (x, y), the last one held, moved by (dx, dy) and released;
// then the pointer goes on to (mx, my) in two moves, and the page takes its arrival there as
// the end of the step.
struct Drag {
  int x, y, dx, dy, presses, mx, my;
};

// GDK and WebKit count clicks by the server's stamps, and a busy server can stamp inputs
// sent far apart close together: the step starts only once the server's clock is past the
// last press by more than twice the double-click time (GDK takes a press within that of a
// double click's first as its third), so no press counts with an earlier step's.
gboolean drag_when_apart(gpointer data) {
  const Drag d = *static_cast<Drag*>(data);
  if (g_last_press && guint32(x11_server_time() - *g_last_press) <= guint32(2 * g_double_click_time))
    return G_SOURCE_CONTINUE;
  delete static_cast<Drag*>(data);
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  std::string args = "mousemove " + at(d.x, d.y) + " sleep 0.3";
  // Each click held a little, as a person's is: long enough for the page's start_dragging to
  // come while the button is down. Well within the double-click time, at the same spot.
  for (int i = 1; i < d.presses; ++i) args += " mousedown 1 sleep 0.1 mouseup 1 sleep 0.08";
  args += " mousedown 1 sleep 0.3 mousemove " + at(d.x + d.dx / 2, d.y + d.dy / 2) + " sleep 0.2 mousemove " +
          at(d.x + d.dx, d.y + d.dy) + " sleep 0.3 mouseup 1 mousemove " + at((d.x + d.mx) / 2, (d.y + d.my) / 2) +
          " sleep 0.1 mousemove " + at(d.mx, d.my);
  run_xdotool(std::move(args));
  return G_SOURCE_REMOVE;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gchar* uris[] = {g_dropped_uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

gboolean on_shell_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
  ++g_drops;
  return FALSE;
}

// A window offering a file to drag, and real pointer input that drags it onto (x, y).
// Called on the shell's loop (from the scheme handler), as GTK wants.
void drop_file_at(int x, int y) {
  const std::string dir = g_get_tmp_dir() + std::string("/veltrane-drop-") + std::to_string(getpid());
  g_mkdir_with_parents(dir.c_str(), 0700);
  const std::string file = dir + "/dropped.html";
  g_file_set_contents(file.c_str(), "<!doctype html><title>dropped</title>", -1, nullptr);
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  g_dropped_uri = uri;
  g_free(uri);

  for (GList* l = gtk_window_list_toplevels(); l; l = l->next)
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "veltrane") == 0)
      g_signal_connect(l->data, "drag-drop", G_CALLBACK(on_shell_drop), nullptr);

  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(source), "drop source");
  gtk_window_set_default_size(GTK_WINDOW(source), 120, 120);
  gtk_window_move(GTK_WINDOW(source), 700, 100);
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(source);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  gtk_widget_show_all(source);

  g_input_done = false;
  std::thread([=] {
    std::string cmd = "xdotool sleep 0.5 mousemove 760 160 sleep 0.3 mousedown 1 sleep 0.2";
    for (int i = 1; i <= 10; ++i)
      cmd += " mousemove " + std::to_string(760 + (x - 760) * i / 10) + " " + std::to_string(160 + (y - 160) * i / 10) +
             " sleep 0.1";
    cmd += " sleep 0.3 mouseup 1";
    if (std::system(cmd.c_str()) != 0) std::cout << "# xdotool failed\n";
    g_input_done = true;
  }).detach();
}

// Whether the X server has mapped the shell's window: GDK takes it out of the withdrawn
// state when the server says so, after any window manager has placed it.
bool shell_window_mapped() {
  GList* toplevels = gtk_window_list_toplevels();
  bool mapped = false;
  for (GList* l = toplevels; l; l = l->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "veltrane") != 0) continue;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(l->data));
    mapped = window && !(gdk_window_get_state(window) & GDK_WINDOW_STATE_WITHDRAWN);
  }
  g_list_free(toplevels);
  return mapped;
}

std::string attachment_path(std::size_t i) { return "/attachment/" + std::to_string(i); }

// The test watches WebKit's signals through emission hooks: a hook sees every emission, on
// any instance, before the shell's own handlers run (and whatever they return). A signal
// exists once its class does.
void hook(GType type, const char* signal, GSignalEmissionHook watch) {
  g_type_class_ref(type);
  g_signal_add_emission_hook(g_signal_lookup(signal, type), 0, watch, nullptr, nullptr);
}

gboolean on_download_started(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 2 || !G_VALUE_HOLDS_OBJECT(&params[1])) return TRUE;
  WebKitURIRequest* request = webkit_download_get_request(WEBKIT_DOWNLOAD(g_value_get_object(&params[1])));
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  g_downloads.push_back(uri ? uri : "");
  return TRUE;
}

// Cancelled or not: from here the download writes nothing more.
gboolean on_download_finished(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  ++g_downloads_finished;
  return TRUE;
}

gboolean on_load_failed(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 3 || !G_VALUE_HOLDS_STRING(&params[2])) return TRUE;
  const char* uri = g_value_get_string(&params[2]);
  g_failed_loads.push_back(uri ? uri : "");
  return TRUE;
}

// Keeps the key of the other window's one post.
gboolean on_channel_post(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 2 || !G_VALUE_HOLDS_OBJECT(&params[1])) return TRUE;
  auto* posted = JSC_VALUE(g_value_get_object(&params[1]));
  if (!jsc_value_is_object(posted)) return TRUE;
  JSCValue* message = jsc_value_object_get_property(posted, "message");
  JSCValue* key = jsc_value_object_get_property(posted, "key");
  if (jsc_value_is_string(message) && jsc_value_is_string(key)) {
    gchar* text = jsc_value_to_string(message);
    if (text == kOtherWindowPost) {
      gchar* k = jsc_value_to_string(key);
      g_other_window_key = k;
      g_free(k);
    }
    g_free(text);
  }
  g_object_unref(message);
  g_object_unref(key);
  return TRUE;
}

// What the download page, on the HTTP server, asks of the test program.
std::optional<std::string> download_status(std::string_view path) {
  if (path == "/__attachments") {
    json paths = json::array();
    for (std::size_t i = 0; i < std::size(kDispositions); ++i) paths.push_back(attachment_path(i));
    return paths.dump();
  }
  if (path == "/__downloads") return json{{"started", g_downloads}, {"finished", g_downloads_finished}}.dump();
  if (path == "/__failed_loads") return json(g_failed_loads).dump();
  return std::nullopt;
}

void on_http_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer) {
  if (auto report = page_report(path)) check_report(*report);
  const bool remote_page = g_strcmp0(path, "/remote.html") == 0;
  if (remote_page || g_strcmp0(path, "/download.html") == 0) {
    g_remote_page_requests += remote_page;
    const std::string_view page = remote_page ? kRemotePageHtml : kDownloadPageHtml;
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, page.data(), page.size());
    return;
  }
  for (std::size_t i = 0; i < std::size(kDispositions); ++i)
    if (path == attachment_path(i)) {
      static constexpr std::string_view kBody = "from an attachment";
      soup_message_headers_append(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                  kDispositions[i]);
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, kBody.data(), kBody.size());
      return;
    }
  if (auto status = download_status(path)) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, status->data(), status->size());
    return;
  }
  soup_server_message_set_status(msg, 404, nullptr);
}

// A plain HTTP server on the loopback interface: another origin than the application's.
void start_http_server() {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, on_http_request, nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cout << "not ok - cannot start the HTTP server: " << error->message << "\n";
    std::_Exit(1);
  }
  GSList* uris = soup_server_get_uris(server);
  g_remote_port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

std::optional<std::vector<std::uint8_t>> text_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

class TestPageAssets final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    if (auto report = page_report(key)) {
      check_report(*report);
      return text_bytes("reported");
    }
    if (key == "/__double_click") return text_bytes(double_click_settings());
    constexpr std::string_view kMove = "/__move/";
    if (key.substr(0, kMove.size()) == kMove) {
      int x = 0, y = 0;
      if (std::sscanf(std::string(key.substr(kMove.size())).c_str(), "%d/%d", &x, &y) == 2)
        run_xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
      return text_bytes("started");
    }
    constexpr std::string_view kDrag = "/__drag/";
    if (key.substr(0, kDrag.size()) == kDrag) {
      Drag d{};
      if (std::sscanf(std::string(key.substr(kDrag.size())).c_str(), "%d/%d/%d/%d/%d/%d/%d", &d.x, &d.y, &d.dx, &d.dy,
                      &d.presses, &d.mx, &d.my) == 7) {
        auto* pending = new Drag(d);
        if (drag_when_apart(pending) == G_SOURCE_CONTINUE) g_timeout_add(20, drag_when_apart, pending);
      }
      return text_bytes("started");
    }
    constexpr std::string_view kDrop = "/__drop/";
    if (key.substr(0, kDrop.size()) == kDrop) {
      int x = 0, y = 0;
      if (std::sscanf(std::string(key.substr(kDrop.size())).c_str(), "%d/%d", &x, &y) == 2) drop_file_at(x, y);
      return text_bytes("started");
    }
    if (key == "/__port") return text_bytes(std::to_string(g_remote_port));
    if (key == "/__leave_step") return text_bytes(std::to_string(g_leave_loads++));
    if (key == "/__failed_loads") return text_bytes(json(g_failed_loads).dump());
    if (key == "/__done") return text_bytes(g_input_done ? "yes" : "no");
    if (key == "/__mapped") return text_bytes(shell_window_mapped() ? "yes" : "no");
    if (key == "/__other_window_key") return text_bytes(g_other_window_key);
    if (key == "/other.html")
      return text_bytes("<!doctype html><script>__veltrane_ipc('" + std::string(kOtherWindowPost) + "')</script>");
    std::string_view page;
    if (key == "/index.html") {
      // The remote start page got the application's page in its place.
      constexpr std::string_view kCameBack =
          "<!doctype html><script>fetch('/__report/' + btoa('{\"cameBack\":true}'))</script>";
      page = g_remote_mode  ? kCameBack
             : g_leave_mode ? kRemoteStartHtml
             : g_drag_mode  ? kDragPageHtml
             : g_drop_mode  ? kDropPageHtml
                            : kChannelPageHtml;
    } else if (key == "/frame.html")
      page = kFramePageHtml;
    else if (key == "/channel-frame.html")
      page = kChannelFramePageHtml;
    else
      return std::nullopt;
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace
}  // namespace veltrane::shell

int main(int argc, char** argv) {
  using namespace veltrane;
  using namespace veltrane::shell;
  g_drag_mode = argc > 1 && std::string_view(argv[1]) == "drag";
  g_drop_mode = argc > 1 && std::string_view(argv[1]) == "drop";
  g_remote_mode = argc > 1 && std::string_view(argv[1]) == "remote";
  g_leave_mode = argc > 1 && std::string_view(argv[1]) == "leave";
  g_download_mode = argc > 1 && std::string_view(argv[1]) == "download";
  if (g_download_mode) {
    // WebKit saves into the download folder, or HOME when none is configured: a scratch
    // HOME, with WebKit's own data and cache folders outside it.
    std::string scratch = (std::filesystem::temp_directory_path() / "veltrane-download-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
      std::cout << "not ok - cannot make a scratch directory\n";
      return 1;
    }
    g_home = std::filesystem::path(scratch) / "home";
    std::filesystem::create_directories(g_home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, (std::filesystem::path(scratch) / name).c_str(), 1);
    ::setenv("HOME", g_home.c_str(), 1);
    std::ofstream(g_home / "notes.txt", std::ios::binary) << kKeptText;
    hook(WEBKIT_TYPE_WEB_CONTEXT, "download-started", on_download_started);
    hook(WEBKIT_TYPE_DOWNLOAD, "finished", on_download_finished);
    hook(WEBKIT_TYPE_WEB_VIEW, "load-failed", on_load_failed);
  }
  if (g_leave_mode) {
    hook(WEBKIT_TYPE_WEB_VIEW, "load-changed", on_load_changed);
    hook(WEBKIT_TYPE_WEB_VIEW, "load-failed", on_load_failed);
  }
  if (g_remote_mode || g_leave_mode || g_download_mode) start_http_server();
  start_watchdog();

  AppContext context = build_app_context();
  auto refusal =
      context.access.check("plugin:window|close", CallContext{"main", "main", true, "veltrane://localhost/index.html"});
  if (refusal) {
    std::cout << "not ok - plugin:window|close is granted by the access record\n";
    return 1;
  }
  g_close_refusal = refusal.error();
  auto remote =
      context.access.check("plugin:window|scale_factor", CallContext{"main", "main", false, remote_url("remote.html")});
  if (!remote) g_remote_refusal = remote.error();
  if (g_remote_mode || g_download_mode)
    context.config.app.windows.at(0).url =
        parse_url(remote_url(g_remote_mode ? "remote.html" : "download.html")).value();
  context.assets = std::make_unique<TestPageAssets>();
  if (!g_drag_mode && !g_drop_mode && !g_remote_mode && !g_leave_mode && !g_download_mode) {
    WindowSettings other = context.config.app.windows.front();
    other.label = "other";
    other.title = "other";
    other.url = AppPath{"other.html"};
    other.visible = false;
    context.config.app.windows.push_back(std::move(other));
    hook(WEBKIT_TYPE_USER_CONTENT_MANAGER, "script-message-with-reply-received", on_channel_post);
  }

  Builder builder;
  builder.plugin(std::make_unique<RecordingOpener>());
  auto built = builder.build(std::move(context), make_platform_backend());
  if (!built) {
    std::cout << "not ok - the shell cannot be built: " << built.error() << "\n";
    return 1;
  }
  built.value()->run();
}
