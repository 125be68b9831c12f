// Start-up benchmark: cold start to the page's first paint, and resident memory, of the
// widget against a bare WebKitGTK window showing the same page. Prints figures; it asserts
// nothing about them. Runs on an X display (xvfb-run) with a compositor, which it starts.
//
//   startup-bench --widget <veltrane> --bare <bare-webview> --dist <page build> [--runs N]
//
// "First paint" is seen from outside, the same way for both: the first moment the top of
// the program's mapped top-level window holds more than one pixel value. Each run starts in a
// fresh HOME, so no cache of an earlier run helps.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string widget, bare, dist;
  int runs = 5;
};

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int devnull = open("/dev/null", 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

std::optional<long> window_pid(Display* d, Window w) {
  static Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n, rest;
  unsigned char* data = nullptr;
  std::optional<long> pid;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &rest, &data) == Success &&
      data && n == 1)
    pid = *reinterpret_cast<long*>(data);
  if (data) XFree(data);
  return pid;
}

// The viewable top-level window of the process, if it has one yet.
std::optional<Window> find_window(Display* d, pid_t pid) {
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  std::optional<Window> found;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.width < 100) continue;
    if (window_pid(d, children[i]) == pid) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Only the top band, where the page draws its date-and-clock box first: reading the
// whole window every few milliseconds would load the X server that both programs paint to.
constexpr int kBand = 160;

bool painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  a.height = std::min(a.height, kBand);
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long first = XGetPixel(img, 0, 0);
  bool varied = false;
  for (int y = 0; y < a.height && !varied; y += 2)
    for (int x = 0; x < a.width && !varied; x += 2) varied = XGetPixel(img, x, y) != first;
  XDestroyImage(img);
  return varied;
}

long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// All descendants of pid, by walking /proc's parent links.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : stdfs::directory_iterator("/proc")) {
    pid_t p = std::atoi(e.path().filename().c_str());
    if (p <= 0) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[p] = ppid;
  }
  std::vector<pid_t> out;
  for (const auto& [p, pp] : parent) {
    for (pid_t up = pp; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == root) {
        out.push_back(p);
        break;
      }
  }
  return out;
}

struct Memory {
  long ui = 0, web = 0, network = 0, other = 0;
  long total() const { return ui + web + network; }  // the three processes compared
};

Memory memory_of(pid_t pid) {
  Memory m;
  m.ui = rss_kib(pid);
  for (pid_t child : descendants(pid)) {
    std::string name = comm_of(child);
    long kib = rss_kib(child);
    if (name.rfind("WebKitWebProces", 0) == 0) m.web += kib;
    else if (name.rfind("WebKitNetworkPr", 0) == 0) m.network += kib;
    else m.other += kib;
  }
  return m;
}

struct Sample {
  double mapped_ms = -1;
  double first_paint_ms = -1;
  Memory memory;
};

Sample measure(Display* d, const std::vector<std::string>& argv) {
  char tmpl[] = "/tmp/veltrane-bench-XXXXXX";
  stdfs::path home = mkdtemp(tmpl);
  stdfs::create_directories(home / ".config");
  Sample s;
  const auto t0 = Clock::now();
  pid_t pid = spawn(argv, {{"HOME", home}, {"XDG_CONFIG_HOME", home / ".config"},
                           {"XDG_CACHE_HOME", home / ".cache"}, {"XDG_DATA_HOME", home / ".local/share"}});
  const auto deadline = t0 + std::chrono::seconds(30);
  std::optional<Window> w;
  while (Clock::now() < deadline) {
    if (!w && (w = find_window(d, pid)))
      s.mapped_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (w && painted(d, *w)) {
      s.first_paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (s.first_paint_ms >= 0) {
    // Let the page settle (its start-up requests, fonts) before reading the footprint.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    s.memory = memory_of(pid);
  }
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, WNOHANG);
  std::error_code ec;
  stdfs::remove_all(home, ec);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--widget") o.widget = v;
    else if (k == "--bare") o.bare = v;
    else if (k == "--dist") o.dist = v;
    else if (k == "--runs") o.runs = std::max(1, std::atoi(v.c_str()));
  }
  if (o.widget.empty() || !stdfs::exists(o.widget)) {
    std::printf("SKIP: the executable is not built (%s)\n", o.widget.c_str());
    return 77;
  }
  if (!stdfs::exists(stdfs::path(o.dist) / "index.html")) {
    std::printf("SKIP: no page build in %s\n", o.dist.c_str());
    return 77;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display: run this under xvfb-run\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  pid_t compositor = spawn({"/usr/bin/xcompmgr"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<double> widget_ms, bare_ms;
  std::vector<Memory> widget_mem, bare_mem;
  std::printf("run  widget: window shown, first paint   bare: window shown, first paint   (ms)\n");
  for (int r = 0; r < o.runs; ++r) {
    // Alternate which goes first, so neither always finds the other's files in the page cache.
    Sample a, b;
    if (r % 2 == 0) {
      a = measure(d, {o.widget});
      b = measure(d, {o.bare, o.dist});
    } else {
      b = measure(d, {o.bare, o.dist});
      a = measure(d, {o.widget});
    }
    std::printf("%3d  %20.1f %12.1f   %18.1f %12.1f\n", r + 1, a.mapped_ms, a.first_paint_ms, b.mapped_ms,
                b.first_paint_ms);
    if (a.first_paint_ms < 0 || b.first_paint_ms < 0) {
      std::fprintf(stderr, "a program did not paint within 30 s\n");
      kill(compositor, SIGTERM);
      return 1;
    }
    widget_ms.push_back(a.first_paint_ms);
    bare_ms.push_back(b.first_paint_ms);
    widget_mem.push_back(a.memory);
    bare_mem.push_back(b.memory);
  }
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);

  const double w = median(widget_ms), b = median(bare_ms);
  // Each run measures both back to back, so the per-run ratio cancels slow spells of a
  // busy machine better than the ratio of the medians.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < widget_ms.size(); ++i) ratios.push_back(widget_ms[i] / bare_ms[i]);
  std::printf("\nfirst paint, median of %d: widget %.1f ms, bare WebKitGTK %.1f ms, ratio %.3f;"
              " median of the per-run ratios %.3f (target <= 1.10)\n",
              o.runs, w, b, w / b, median(ratios));
  auto print_mem = [](const char* who, const std::vector<Memory>& ms) {
    std::vector<double> ui, web, net, other, total;
    for (const auto& m : ms) {
      ui.push_back(m.ui / 1024.0);
      web.push_back(m.web / 1024.0);
      net.push_back(m.network / 1024.0);
      other.push_back(m.other / 1024.0);
      total.push_back(m.total() / 1024.0);
    }
    std::printf("resident memory, %-15s median MiB: UI %.1f + WebKitWebProcess %.1f + WebKitNetworkProcess %.1f"
                " = %.1f (other helpers %.1f)\n",
                who, median(ui), median(web), median(net), median(total), median(other));
  };
  print_mem("widget", widget_mem);
  print_mem("bare WebKitGTK", bare_mem);
  XCloseDisplay(d);
  return 0;
}
