/* The baseline of the start-up benchmark: the least a WebKitGTK window needs to show the
 * widget's page. The page's files are read into memory first and served from there under
 * a custom scheme, as the widget serves its embedded assets. The window is set up like the
 * widget's (260 x 800, undecorated, transparent) so both paint the same.
 * Usage: bare-webview <page build directory> */
#include <string.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static GHashTable* files; /* request path -> GBytes */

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
  GBytes* bytes = g_hash_table_lookup(files, path && strcmp(path, "/") ? path : "/index.html");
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

int main(int argc, char** argv) {
  if (argc != 2) {
    g_printerr("usage: %s <page build directory>\n", argv[0]);
    return 2;
  }
  files = g_hash_table_new(g_str_hash, g_str_equal);
  load_dir(argv[1], "");
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "veltrane");
  gtk_window_set_default_size(GTK_WINDOW(window), 260, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (rgba) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bench", serve, NULL, NULL);
  GtkWidget* view = webkit_web_view_new();
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
