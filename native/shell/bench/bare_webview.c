/* The baseline of the start-up benchmark: the least a WebKitGTK window needs to show the
 * widget's page in the same state as the widget. The page's files are read into memory
 * first and served from there under the widget's scheme, as the widget serves its embedded
 * assets. The window is set up like the widget's (260 x 800, undecorated, transparent) so
 * both paint the same.
 *
 * The page reaches the native side only through the command channel, so the baseline
 * injects the shell's own channel script with a key of its own in place of the shell's
 * placeholder, takes each message out of the {key, message} the script posts, and answers
 * the calls the page makes at start-up with the replies the shell gives: the files of the
 * configuration directory, the start at login entry, the window's scale, size and
 * position. Nothing is checked against a capability set; anything else is refused.
 *
 * Usage: bare-webview <page build directory> <channel script (webkit-bridge.js)> */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static GHashTable* files; /* request path -> GBytes */
static GtkWindow* window;
static char* config_dir;     /* $XDG_CONFIG_HOME/com.veltrane.app */
static char* autostart_file; /* $XDG_CONFIG_HOME/autostart/veltrane.desktop */
static char* channel_key;    /* put into the channel script, carried by every message */

/* The channel script with every placeholder replaced by the key, as the shell does. */
static char* keyed_script(const char* script, const char* key) {
  char** parts = g_strsplit(script, "@CHANNEL_KEY@", -1);
  char* out = g_strjoinv(key, parts);
  g_strfreev(parts);
  return out;
}

static void load_dir(const char* root, const char* rel) {
  char* path = g_build_filename(root, rel, NULL);
  GDir* dir = g_dir_open(path, 0, NULL);
  const char* name;
  while (dir && (name = g_dir_read_name(dir))) {
    char* child_rel = g_build_filename(rel, name, NULL);
    char* child = g_build_filename(root, child_rel, NULL);
    if (g_file_test(child, G_FILE_TEST_IS_DIR)) {
      load_dir(root, child_rel);
    } else {
      gchar* data;
      gsize size;
      if (g_file_get_contents(child, &data, &size, NULL))
        g_hash_table_insert(files, g_strconcat("/", child_rel, NULL), g_bytes_new_take(data, size));
    }
    g_free(child);
    g_free(child_rel);
  }
  if (dir) g_dir_close(dir);
  g_free(path);
}

static const char* mime_of(const char* path) {
  if (g_str_has_suffix(path, ".html")) return "text/html";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".svg")) return "image/svg+xml";
  if (g_str_has_suffix(path, ".png")) return "image/png";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer unused) {
  (void)unused;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !strcmp(path, "/")) path = "/index.html";
  GBytes* bytes = g_hash_table_lookup(files, path);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, (gint64)g_bytes_get_size(bytes), mime_of(path));
  g_object_unref(stream);
}

/* --- the command channel's stand-in --------------------------------------------------- */

static JSCValue* member(JSCValue* object, const char* name) {
  if (!object || !jsc_value_is_object(object)) return NULL;
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (jsc_value_is_undefined(v) || jsc_value_is_null(v)) {
    g_object_unref(v);
    return NULL;
  }
  return v;
}

static char* string_member(JSCValue* object, const char* name) {
  JSCValue* v = member(object, name);
  char* s = v && jsc_value_is_string(v) ? jsc_value_to_string(v) : NULL;
  if (v) g_object_unref(v);
  return s;
}

static double number_member(JSCValue* object, const char* name) {
  JSCValue* v = member(object, name);
  double d = v && jsc_value_is_number(v) ? jsc_value_to_double(v) : NAN;
  if (v) g_object_unref(v);
  return d;
}

static gboolean flag_member(JSCValue* object, const char* name, gboolean fallback) {
  JSCValue* v = member(object, name);
  gboolean b = v && jsc_value_is_boolean(v) ? jsc_value_to_boolean(v) : fallback;
  if (v) g_object_unref(v);
  return b;
}

static char* fail(JSCContext* ctx, const char* text) {
  JSCValue* s = jsc_value_new_string(ctx, text);
  char* quoted = jsc_value_to_json(s, 0);
  char* out = g_strdup_printf("{\"ok\":false,\"error\":%s}", quoted);
  g_free(quoted);
  g_object_unref(s);
  return out;
}

static char* value(const char* json) { return g_strdup_printf("{\"ok\":true,\"value\":%s}", json); }

/* The file a call names: a bare file name inside the configuration directory, "" for the
 * directory itself. */
static char* target_of(JSCValue* args) {
  char* path = string_member(args, "path");
  if (!path) return NULL;
  char* full = *path ? g_build_filename(config_dir, path, NULL) : g_strdup(config_dir);
  g_free(path);
  return full;
}

static char* fs_call(JSCContext* ctx, const char* command, JSCValue* args, const char* body) {
  char* full = target_of(args);
  if (!full) return fail(ctx, "the path is missing");
  char* out = NULL;
  GError* error = NULL;
  if (!strcmp(command, "exists")) {
    out = value(g_file_test(full, G_FILE_TEST_EXISTS) ? "true" : "false");
  } else if (!strcmp(command, "read_text_file")) {
    gchar* data;
    gsize size;
    if (g_file_get_contents(full, &data, &size, &error)) {
      char* b64 = g_base64_encode((const guchar*)data, size);
      out = g_strdup_printf("{\"ok\":true,\"body\":\"%s\"}", b64);
      g_free(b64);
      g_free(data);
    }
  } else if (!strcmp(command, "write_text_file")) {
    gsize size = 0;
    guchar* bytes = body ? g_base64_decode(body, &size) : NULL;
    JSCValue* options = member(args, "options");
    gboolean append = flag_member(options, "append", FALSE);
    if (options) g_object_unref(options);
    FILE* f = fopen(full, append ? "ab" : "wb");
    if (f && fwrite(bytes ? (const char*)bytes : "", 1, size, f) == size && fclose(f) == 0)
      out = value("null");
    else
      out = fail(ctx, g_strerror(errno));
    g_free(bytes);
  } else if (!strcmp(command, "create")) {
    if (g_file_set_contents(full, "", 0, &error)) out = value("null");
  } else if (!strcmp(command, "mkdir")) {
    char* parent = g_path_get_dirname(full);
    if (g_mkdir_with_parents(parent, 0700) == 0 && g_mkdir(full, 0755) == 0)
      out = value("null");
    else
      out = fail(ctx, g_strerror(errno));
    g_free(parent);
  } else {
    out = fail(ctx, "not answered by the baseline");
  }
  if (!out) out = fail(ctx, error ? error->message : "failed");
  if (error) g_error_free(error);
  g_free(full);
  return out;
}

static char* window_call(JSCContext* ctx, const char* command, JSCValue* args) {
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (!strcmp(command, "scale_factor")) {
    char text[32];
    g_ascii_dtostr(text, sizeof text, scale);
    return value(text);
  }
  if (!strcmp(command, "outer_size")) {
    int w = 0, h = 0;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    if (gw) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gw, &r);
      w = r.width;
      h = r.height;
    } else {
      gtk_window_get_size(window, &w, &h);
    }
    char* json = g_strdup_printf("{\"width\":%ld,\"height\":%ld}", lround(w * scale), lround(h * scale));
    char* out = value(json);
    g_free(json);
    return out;
  }
  if (!strcmp(command, "set_size") || !strcmp(command, "set_position")) {
    JSCValue* v = member(args, "value");
    char* type = string_member(v, "type");
    const gboolean size = !strcmp(command, "set_size");
    double a = number_member(v, size ? "width" : "x"), b = number_member(v, size ? "height" : "y");
    if (v) g_object_unref(v);
    if (!type || isnan(a) || isnan(b)) {
      g_free(type);
      return fail(ctx, "the value is malformed");
    }
    /* GTK counts logical pixels. */
    const double to_gtk = strcmp(type, "Physical") ? 1.0 : 1.0 / scale;
    g_free(type);
    if (size)
      gtk_window_resize(window, MAX(1, (int)lround(a * to_gtk)), MAX(1, (int)lround(b * to_gtk)));
    else
      gtk_window_move(window, (int)lround(a * to_gtk), (int)lround(b * to_gtk));
    return value("null");
  }
  return fail(ctx, "not answered by the baseline");
}

static char* answer(JSCContext* ctx, const char* text) {
  JSCValue* message = jsc_value_new_from_json(ctx, text);
  char* cmd = message ? string_member(message, "cmd") : NULL;
  if (!cmd || !g_str_has_prefix(cmd, "plugin:") || !strchr(cmd, '|')) {
    g_free(cmd);
    if (message) g_object_unref(message);
    return fail(ctx, "malformed message");
  }
  JSCValue* args = member(message, "args");
  char* body = string_member(message, "body");
  char* plugin = g_strndup(cmd + 7, strchr(cmd, '|') - (cmd + 7));
  const char* command = strchr(cmd, '|') + 1;
  char* out;
  if (!strcmp(plugin, "fs"))
    out = fs_call(ctx, command, args, body);
  else if (!strcmp(plugin, "window"))
    out = window_call(ctx, command, args);
  else if (!strcmp(plugin, "autostart") && !strcmp(command, "is_enabled"))
    out = value(g_file_test(autostart_file, G_FILE_TEST_EXISTS) ? "true" : "false");
  else
    out = fail(ctx, "not answered by the baseline");
  g_free(plugin);
  g_free(body);
  g_free(cmd);
  if (args) g_object_unref(args);
  g_object_unref(message);
  return out;
}

static gboolean on_message(WebKitUserContentManager* ucm, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer unused) {
  (void)ucm;
  (void)unused;
  JSCContext* ctx = jsc_value_get_context(message);
  /* The script posts {key, message}; the message is taken only with this window's key. */
  char* key = string_member(message, "key");
  JSCValue* inner = key && !strcmp(key, channel_key) ? member(message, "message") : NULL;
  char* text = inner && jsc_value_is_string(inner) ? jsc_value_to_string(inner) : NULL;
  if (inner) g_object_unref(inner);
  g_free(key);
  char* out = text ? answer(ctx, text) : fail(ctx, "malformed message");
  JSCValue* result = jsc_value_new_string(ctx, out);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  g_free(out);
  g_free(text);
  return TRUE;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s <page build directory> <channel script>\n", argv[0]);
    return 2;
  }
  gchar* bridge;
  if (!g_file_get_contents(argv[2], &bridge, NULL, NULL)) {
    g_printerr("cannot read %s\n", argv[2]);
    return 2;
  }
  channel_key = g_uuid_string_random();
  gchar* channel_script = keyed_script(bridge, channel_key);
  g_free(bridge);
  files = g_hash_table_new(g_str_hash, g_str_equal);
  load_dir(argv[1], "");
  config_dir = g_build_filename(g_get_user_config_dir(), "com.veltrane.app", NULL);
  autostart_file = g_build_filename(g_get_user_config_dir(), "autostart", "veltrane.desktop", NULL);
  gtk_init(&argc, &argv);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window = GTK_WINDOW(widget);
  gtk_window_set_title(window, "veltrane");
  gtk_window_set_default_size(window, 260, 800);
  gtk_window_set_decorated(window, FALSE);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
  if (rgba) gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "veltrane", serve, NULL, NULL);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(channel_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "veltrane", NULL);
  g_signal_connect(ucm, "script-message-with-reply-received::veltrane", G_CALLBACK(on_message), NULL);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(widget), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "veltrane://localhost/index.html");
  gtk_widget_show_all(widget);
  gtk_main();
  return 0;
}
