// Start-up benchmark: start to the page's first paint, and memory, of the widget against a
// bare WebKitGTK window that shows the same page build and answers the page's commands as
// the shell does (bare_webview.c), so both end up on the same screen. Prints figures; it
// asserts nothing about them, only that they compare like with like. Runs on an X display
// (xvfb-run) with a compositor, which it starts, and two scenarios:
//   first run  no settings file: both open the advanced-settings dialog;
//   lessons    a settings file naming the sample timetable service (started here on
//              127.0.0.1): both fetch and show today's lessons and write the backups.
//
//   startup-bench --widget <veltrane> --bare <bare-webview> --dist <page build>
//                 --channel-script <webkit-bridge.js> --node <node> --service <fake-service.mjs>
//                 [--pairs N] [--memory-every K] [--settle S]
//
// "First paint" is seen from outside, the same way for both: the first moment the top of
// the program's mapped top-level window holds more than one pixel value. Each pair runs the
// two programs one after the other, in alternating order. Memory is read on every K-th
// pair only, S seconds after first paint, so the waits do not stretch the whole run.
#include <algorithm>
#include <chrono>
#include <cstdint>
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
using Env = std::map<std::string, std::string>;

struct Options {
  std::string widget, bare, dist, channel_script, node, service;
  int pairs = 15;
  int memory_every = 5;
  int settle_s = 10;
};

// stdout_fd >= 0 receives the child's standard output; otherwise it goes to /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const Env& env, int stdout_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(stdout_fd >= 0 ? stdout_fd : devnull, 1);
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

// Pixels that differ by at most a few levels in each channel.
bool alike(unsigned long a, unsigned long b) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int x = int((a >> shift) & 0xff), y = int((b >> shift) & 0xff);
    if (std::abs(x - y) > 3) return false;
  }
  return true;
}

struct Screen {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
};

Screen capture(Display* d, Window w) {
  Screen s;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return s;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = a.width;
  s.height = a.height;
  s.pixels.reserve(std::size_t(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) s.pixels.push_back(XGetPixel(img, x, y));
  XDestroyImage(img);
  return s;
}

// Kilobytes of a "Name:   123 kB" line of a /proc file.
long proc_field_kib(const std::string& file, const char* name) {
  std::ifstream in(file);
  std::string line;
  const std::size_t n = std::strlen(name);
  while (std::getline(in, line))
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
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
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator("/proc", ec)) {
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

// Resident (RSS) and private (Pss_Anon: anonymous memory, shared pages split among their
// users) figures of one process kind, in KiB.
struct Footprint {
  long rss = 0, anon = 0;
  void add(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    rss += proc_field_kib(base + "/status", "VmRSS");
    anon += proc_field_kib(base + "/smaps_rollup", "Pss_Anon");
  }
};

struct Memory {
  Footprint ui, web, network;
  long rss() const { return ui.rss + web.rss + network.rss; }
  long anon() const { return ui.anon + web.anon + network.anon; }
};

Memory memory_of(pid_t pid) {
  Memory m;
  m.ui.add(pid);
  for (pid_t child : descendants(pid)) {
    const std::string name = comm_of(child);
    if (name.rfind("WebKitWebProces", 0) == 0)
      m.web.add(child);
    else if (name.rfind("WebKitNetworkPr", 0) == 0)
      m.network.add(child);
  }
  return m;
}

struct Sample {
  double mapped_ms = -1;
  double first_paint_ms = -1;
  std::optional<Memory> memory;
  Screen screen;
};

struct Scenario {
  const char* name;
  std::string settings;  // the config.json to start with; empty for none
};

// Both programs get the same environment: a fresh HOME, and a proxy on a closed loopback
// port for everything but loopback, so the page's version check at its built-in (remote)
// service root fails at once without leaving the machine, the same way for both.
Env environment(const stdfs::path& home) {
  const std::string nowhere = "http://127.0.0.1:9";
  return {{"HOME", home},
          {"XDG_CONFIG_HOME", home / ".config"},
          {"XDG_CACHE_HOME", home / ".cache"},
          {"XDG_DATA_HOME", home / ".local/share"},
          {"http_proxy", nowhere},
          {"https_proxy", nowhere},
          {"HTTP_PROXY", nowhere},
          {"HTTPS_PROXY", nowhere},
          {"no_proxy", "127.0.0.1,localhost"},
          {"NO_PROXY", "127.0.0.1,localhost"}};
}

void stop(pid_t pid) {
  const std::vector<pid_t> helpers = descendants(pid);
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The web processes end on their own once the UI process is gone; wait for them so the
  // next run starts on a quiet machine.
  for (pid_t h : helpers) kill(h, SIGKILL);
  for (int i = 0; i < 100; ++i) {
    bool alive = false;
    for (pid_t h : helpers) alive = alive || (kill(h, 0) == 0 && comm_of(h).rfind("WebKit", 0) == 0);
    if (!alive) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Sample measure(Display* d, const std::vector<std::string>& argv, const Scenario& scenario, int settle_s,
               bool with_memory) {
  char tmpl[] = "/tmp/veltrane-bench-XXXXXX";
  stdfs::path home = mkdtemp(tmpl);
  stdfs::create_directories(home / ".config");
  if (!scenario.settings.empty()) {
    stdfs::create_directories(home / ".config/com.veltrane.app");
    std::ofstream(home / ".config/com.veltrane.app/config.json") << scenario.settings;
  }
  Sample s;
  const auto t0 = Clock::now();
  pid_t pid = spawn(argv, environment(home));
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
  if (s.first_paint_ms >= 0 && with_memory) {
    std::this_thread::sleep_for(std::chrono::seconds(settle_s));
    s.memory = memory_of(pid);
    s.screen = capture(d, *w);
  }
  stop(pid);
  std::error_code ec;
  stdfs::remove_all(home, ec);
  return s;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

std::string show(const Spread& s, const char* format = "%.1f") {
  char a[32], b[32], c[32];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.min);
  std::snprintf(c, sizeof c, format, s.max);
  return std::string(a) + " (" + b + " to " + c + ")";
}

// The sample timetable service on 127.0.0.1; returns its pid and origin.
std::optional<std::pair<pid_t, std::string>> start_service(const Options& o) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = spawn({o.node, o.service, "--port", "0"}, {}, fds[1]);
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  const auto at = line.find("http://");
  if (at == std::string::npos) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return std::make_pair(pid, line.substr(at, line.find(' ', at) - at));
}

double mib(long kib) { return kib / 1024.0; }

bool run_scenario(Display* d, const Options& o, const Scenario& sc) {
  const std::vector<std::string> widget = {o.widget};
  const std::vector<std::string> bare = {o.bare, o.dist, o.channel_script};
  std::printf("\n== scenario: %s\n", sc.name);
  // One unmeasured pair first, so the first measured pair finds the same warm file cache.
  measure(d, widget, sc, 0, false);
  measure(d, bare, sc, 0, false);

  std::printf("pair  first paint ms: widget     bare   ratio   (window shown ms: widget, bare)\n");
  std::vector<double> widget_ms, bare_ms, ratios;
  std::vector<std::pair<Memory, Memory>> memory;
  std::vector<std::pair<Screen, Screen>> screens;
  for (int r = 0; r < o.pairs; ++r) {
    const bool with_memory = o.memory_every > 0 && (r + 1) % o.memory_every == 0;
    // Alternate which goes first, so neither always follows the other.
    Sample a, b;
    if (r % 2 == 0) {
      a = measure(d, widget, sc, o.settle_s, with_memory);
      b = measure(d, bare, sc, o.settle_s, with_memory);
    } else {
      b = measure(d, bare, sc, o.settle_s, with_memory);
      a = measure(d, widget, sc, o.settle_s, with_memory);
    }
    if (a.first_paint_ms < 0 || b.first_paint_ms < 0) {
      std::fprintf(stderr, "%s did not paint within 30 s\n", a.first_paint_ms < 0 ? "the widget" : "the baseline");
      return false;
    }
    const double ratio = a.first_paint_ms / b.first_paint_ms;
    std::printf("%3d  %22.1f %8.1f  %6.3f   (%.1f, %.1f)%s\n", r + 1, a.first_paint_ms, b.first_paint_ms, ratio,
                a.mapped_ms, b.mapped_ms, with_memory ? "  + memory" : "");
    widget_ms.push_back(a.first_paint_ms);
    bare_ms.push_back(b.first_paint_ms);
    ratios.push_back(ratio);
    if (a.memory && b.memory) {
      memory.emplace_back(*a.memory, *b.memory);
      screens.emplace_back(std::move(a.screen), std::move(b.screen));
    }
  }

  std::printf("first paint, %d pairs, median (min to max): widget %s ms, bare WebKitGTK %s ms\n", o.pairs,
              show(spread(widget_ms)).c_str(), show(spread(bare_ms)).c_str());
  std::printf("first paint, per-pair ratio widget/bare: min %.3f, median %.3f, max %.3f (target: median <= 1.10)\n",
              spread(ratios).min, spread(ratios).median, spread(ratios).max);

  if (memory.empty()) return true;
  std::printf("memory %d s after first paint, %zu pairs (one in every %d), MiB, median (min to max):\n", o.settle_s,
              memory.size(), o.memory_every);
  auto row = [&](const char* what, auto pick) {
    std::vector<double> wr, wa, br, ba;
    for (const auto& [w, b] : memory) {
      wr.push_back(mib(pick(w).rss));
      wa.push_back(mib(pick(w).anon));
      br.push_back(mib(pick(b).rss));
      ba.push_back(mib(pick(b).anon));
    }
    std::printf("  %-22s widget RSS %-22s private %-22s | bare RSS %-22s private %s\n", what, show(spread(wr)).c_str(),
                show(spread(wa)).c_str(), show(spread(br)).c_str(), show(spread(ba)).c_str());
  };
  row("UI process", [](const Memory& m) { return m.ui; });
  row("WebKitWebProcess", [](const Memory& m) { return m.web; });
  row("WebKitNetworkProcess", [](const Memory& m) { return m.network; });
  row("all three", [](const Memory& m) { return Footprint{m.rss(), m.anon()}; });
  std::vector<double> extra;
  for (const auto& [w, b] : memory) extra.push_back(mib(w.anon() - b.anon()));
  std::printf("  private memory, widget minus bare per pair: %s MiB (target: <= +15)\n", show(spread(extra)).c_str());

  // Both must show the same screen for the figures to compare like with like. The clock
  // band is left out (the minute may turn between the two readings of a pair), and so are
  // differences of a few levels in a channel, which WebKit's anti-aliasing leaves between
  // two runs of the same program.
  int same = 0;
  for (const auto& [w, b] : screens) {
    std::size_t differ = 0;
    const bool comparable = w.width == b.width && w.height == b.height && w.height > kBand;
    if (comparable)
      for (std::size_t i = std::size_t(kBand) * w.width; i < w.pixels.size(); ++i)
        differ += !alike(w.pixels[i], b.pixels[i]);
    if (comparable && differ == 0)
      ++same;
    else
      std::printf("  screens differ: widget %dx%d, bare %dx%d, %zu pixels below the clock band by more than 3 levels\n",
                  w.width, w.height, b.width, b.height, differ);
  }
  std::printf(
      "  same screen at the memory reading (window size; each pixel below the clock band within 3 levels):"
      " %d of %zu pairs\n",
      same, screens.size());
  // A baseline that shows less (a refused command, a page stuck at start-up) would flatter
  // the figures: without one like-for-like pair they compare nothing.
  if (same == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "no pair showed the same screen in both: the figures of \"%s\" compare unlike runs\n",
                 sc.name);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--widget")
      o.widget = v;
    else if (k == "--bare")
      o.bare = v;
    else if (k == "--dist")
      o.dist = v;
    else if (k == "--channel-script")
      o.channel_script = v;
    else if (k == "--node")
      o.node = v;
    else if (k == "--service")
      o.service = v;
    else if (k == "--pairs")
      o.pairs = std::max(1, std::atoi(v.c_str()));
    else if (k == "--memory-every")
      o.memory_every = std::max(0, std::atoi(v.c_str()));
    else if (k == "--settle")
      o.settle_s = std::max(0, std::atoi(v.c_str()));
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
  const auto service = start_service(o);
  if (!service) {
    std::fprintf(stderr, "the sample timetable service did not start (%s %s)\n", o.node.c_str(), o.service.c_str());
    return 1;
  }
  pid_t compositor = spawn({"/usr/bin/xcompmgr"}, {});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::printf(
      "Start-up and memory: the widget against a bare WebKitGTK window that shows the same page build\n"
      "and answers its commands as the shell does (same screen in both).\n"
      "Cold here means: every run starts in a fresh HOME (no WebKit caches or storage, no settings\n"
      "file unless the scenario writes one) with a warm file cache (executables, libraries and page\n"
      "files were read by earlier runs; one unmeasured pair per scenario runs first). First paint is\n"
      "taken from outside (the window's top band shows more than one colour); memory is read on one\n"
      "pair in every %d, %d s after first paint, for the UI process, WebKitWebProcess and\n"
      "WebKitNetworkProcess, as RSS and as private memory (Pss_Anon of /proc/PID/smaps_rollup).\n",
      o.memory_every, o.settle_s);
  const std::string settings =
      "{\"ui\":{\"fontSize\":\"28\",\"zoomLevel\":1,\"disableBackgroundTransparency\":false},"
      "\"api\":{\"classid\":\"202301\",\"baseurl\":\"" +
      service->second + "\"}}";
  // Both scenarios run even when the first fails, so one run shows every figure.
  bool ok = run_scenario(d, o, {"first run (no settings file: the advanced-settings dialog opens)", ""});
  ok = run_scenario(d, o, {"lessons from the sample service (settings file present)", settings}) && ok;

  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  kill(-service->first, SIGTERM);
  waitpid(service->first, nullptr, 0);
  XCloseDisplay(d);
  return ok ? 0 : 1;
}
