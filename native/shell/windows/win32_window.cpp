#include "windows/win32_window.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/exception_barrier.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

constexpr wchar_t kClassName[] = L"veltrane window";
// Posted by start_dragging: the system's move loop runs from the message loop, never
// inside the web view's message handler that asked for it.
constexpr UINT kBeginMoveMessage = WM_APP + 0x51;

std::int64_t scaled(double logical, UINT dpi) {
  return static_cast<std::int64_t>(std::llround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

int clamp_int(std::int64_t v) { return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); }

// The mouse button that starts a move: the primary one, which may be the right.
bool primary_button_down() {
  const int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(key) & 0x8000) != 0;
}

Monitor monitor_of(HMONITOR handle) {
  Monitor out;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(handle, &info)) return out;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) dpi_x = USER_DEFAULT_SCREEN_DPI;
  out.name = narrow(info.szDevice);
  out.scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
  // A per-monitor aware process gets these in physical pixels already.
  const RECT& m = info.rcMonitor;
  const RECT& w = info.rcWork;
  out.position = {m.left, m.top};
  out.size = {m.right - m.left, m.bottom - m.top};
  out.work_area_position = {w.left, w.top};
  out.work_area_size = {w.right - w.left, w.bottom - w.top};
  return out;
}

BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  return guarded("the monitors' enumeration", [&] {
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(monitor_of(handle));
    return TRUE;
  });
}

// An icon from top-down RGBA rows, or null.
HICON icon_from_rgba(const Image& image) {
  if (!image.width || !image.height || image.width > 256 || image.height > 256 ||
      image.rgba.size() < std::size_t(image.width) * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i) {
    out[i * 4 + 0] = image.rgba[i * 4 + 2];
    out[i * 4 + 1] = image.rgba[i * 4 + 1];
    out[i * 4 + 2] = image.rgba[i * 4 + 0];
    out[i * 4 + 3] = image.rgba[i * 4 + 3];
  }
  // With a 32-bit colour bitmap the alpha channel decides; the mask only has to exist.
  std::vector<std::uint8_t> zeros(((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

Status register_class(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClassName;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The executable's own icon group, where it has one.
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.lpfnWndProc = proc;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("cannot register the window class: " + os_error(GetLastError()));
  return {};
}

}  // namespace

Win32Window::Win32Window(const WindowSettings& s, DestroyedFn on_destroyed)
    : Window(s.label, WindowTraits{s.maximizable, s.minimizable, s.closable}),
      on_destroyed_(std::move(on_destroyed)),
      decorated_(s.decorations),
      transparent_(s.transparent),
      shadow_(s.shadow),
      resizable_(s.resizable),
      fullscreen_(s.fullscreen),
      focus_(s.focus),
      visible_(s.visible),
      maximized_(s.maximized),
      always_on_bottom_(s.always_on_bottom),
      min_width_(s.min_width),
      min_height_(s.min_height),
      max_width_(s.max_width),
      max_height_(s.max_height) {}

Result<std::unique_ptr<Win32Window>> Win32Window::create(const WindowSettings& s, const Image* icon,
                                                         DestroyedFn on_destroyed) {
  if (auto registered = register_class(window_proc); !registered) return fail(registered.error());
  std::unique_ptr<Win32Window> w(new Win32Window(s, std::move(on_destroyed)));

  // The overlapped styles even without a frame: only an overlapped window is placed by the
  // system (CW_USEDEFAULT), and the caption style keeps the system's window menu, the
  // minimize animation and the frame that the shadow is drawn for.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  if (s.resizable) style |= WS_THICKFRAME;
  if (s.minimizable) style |= WS_MINIMIZEBOX;
  if (s.maximizable) style |= WS_MAXIMIZEBOX;
  DWORD ex_style = s.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (s.always_on_top) ex_style |= WS_EX_TOPMOST;
  // No surface of its own behind the web view: the view's transparent areas show what is
  // behind the window.
  if (s.transparent) ex_style |= WS_EX_NOREDIRECTIONBITMAP;
  if (!s.transparent) {
    w->background_ = s.background_color
                         ? CreateSolidBrush(RGB(s.background_color->r, s.background_color->g, s.background_color->b))
                         : GetSysColorBrush(COLOR_WINDOW);
  }

  const std::wstring title = widen(s.title);
  const UINT system_dpi = GetDpiForSystem();
  HWND hwnd = CreateWindowExW(ex_style, kClassName, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              clamp_int(scaled(s.width, system_dpi)), clamp_int(scaled(s.height, system_dpi)), nullptr,
                              nullptr, GetModuleHandleW(nullptr), w.get());
  if (!hwnd) return fail("cannot create the window " + s.label + ": " + os_error(GetLastError()));

  // The size at the scale of the monitor the window landed on.
  const UINT dpi = w->dpi();
  RECT rect{0, 0, clamp_int(scaled(s.width, dpi)), clamp_int(scaled(s.height, dpi))};
  if (s.decorations) AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  // SWP_FRAMECHANGED: at creation the system sized the frame without asking the window.
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
  int x = 0, y = 0;
  HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  if (s.x && s.y) {
    x = clamp_int(scaled(*s.x, dpi));
    y = clamp_int(scaled(*s.y, dpi));
  } else if (s.center) {
    x = info.rcWork.left + ((info.rcWork.right - info.rcWork.left) - (rect.right - rect.left)) / 2;
    y = info.rcWork.top + ((info.rcWork.bottom - info.rcWork.top) - (rect.bottom - rect.top)) / 2;
  } else {
    flags |= SWP_NOMOVE;  // where the system placed it
  }
  if (s.fullscreen) {
    // The whole monitor, over the taskbar, without the frame's styles.
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP));
    rect = info.rcMonitor;
    x = rect.left;
    y = rect.top;
    flags &= ~SWP_NOMOVE;
  }
  SetWindowPos(hwnd, nullptr, x, y, rect.right - rect.left, rect.bottom - rect.top, flags);

  if (!s.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (icon) {
    w->small_icon_ = icon_from_rgba(*icon);
    if (w->small_icon_) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(w->small_icon_));
  }
  w->extend_frame();
  return w;
}

Win32Window::~Win32Window() {
  on_destroyed_ = nullptr;
  destroy();
  if (small_icon_) DestroyIcon(small_icon_);
  if (background_ && background_ != GetSysColorBrush(COLOR_WINDOW)) DeleteObject(background_);
}

UINT Win32Window::dpi() const {
  const UINT dpi = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

void Win32Window::attach_view(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  if (!view_) return;
  if (!hwnd_) {  // closed while the view was being made
    close_view();
    return;
  }
  RECT client;
  GetClientRect(hwnd_, &client);
  view_->set_bounds(client);
}

void Win32Window::show() {
  if (!hwnd_ || !visible_) return;
  const int command = maximized_ ? SW_SHOWMAXIMIZED : focus_ ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
  ShowWindow(hwnd_, command);
  if (always_on_bottom_) SetWindowPos(hwnd_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (focus_) SetForegroundWindow(hwnd_);
  UpdateWindow(hwnd_);
}

void Win32Window::close_view() {
  if (!view_) return;
  // Out of the member first: closing destroys the web view's child window, whose messages
  // reach this window again.
  std::unique_ptr<WebView> view = std::move(view_);
  view->close();
}

void Win32Window::destroy() {
  close_view();
  if (hwnd_) DestroyWindow(hwnd_);
}

// The shadow is the DWM's frame; without a native frame it is drawn only for a window
// whose frame reaches into the client area, by one pixel here.
void Win32Window::extend_frame() {
  if (!hwnd_ || decorated_) return;
  const int edge = shadow_ ? 1 : 0;
  const MARGINS margins{edge, edge, edge, edge};
  DwmExtendFrameIntoClientArea(hwnd_, &margins);
}

// The system calls this: nothing may unwind into its frames.
LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return guarded("the window procedure", [&] {
    if (message == WM_NCCREATE) {
      auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->hwnd_ = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_GETMINMAXINFO comes before WM_NCCREATE.
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
  });
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = hwnd_;
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam && !decorated_) {
        // The whole window is client area. A maximized window is larger than its monitor's
        // work area by the frame it would have had: keep the client area on the monitor.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (IsZoomed(hwnd) && !fullscreen_) {
          MONITORINFO info{};
          info.cbSize = sizeof info;
          if (GetMonitorInfoW(MonitorFromRect(&params->rgrc[0], MONITOR_DEFAULTTONEAREST), &info))
            params->rgrc[0] = info.rcWork;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (!decorated_) {
        // The resize borders lie inside the window; where the web view covers them it gets
        // the pointer instead.
        if (!resizable_ || fullscreen_ || IsZoomed(hwnd)) return HTCLIENT;
        const POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        RECT r;
        GetWindowRect(hwnd, &r);
        const UINT d = dpi();
        const int bx = GetSystemMetricsForDpi(SM_CXSIZEFRAME, d) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, d);
        const int by = GetSystemMetricsForDpi(SM_CYSIZEFRAME, d) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, d);
        const bool left = p.x < r.left + bx, right = p.x >= r.right - bx;
        const bool top = p.y < r.top + by, bottom = p.y >= r.bottom - by;
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
        return HTCLIENT;
      }
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT d = dpi();
      if (min_width_) info->ptMinTrackSize.x = clamp_int(scaled(*min_width_, d));
      if (min_height_) info->ptMinTrackSize.y = clamp_int(scaled(*min_height_, d));
      if (max_width_) info->ptMaxTrackSize.x = clamp_int(scaled(*max_width_, d));
      if (max_height_) info->ptMaxTrackSize.y = clamp_int(scaled(*max_height_, d));
      return 0;
    }
    case WM_ACTIVATE: {
      extend_frame();
      // The system gives the window the keyboard focus; the page is where it belongs.
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && view_) view_->focus();
      return result;
    }
    case WM_SIZE: {
      if (!view_) return 0;
      if (wparam == SIZE_MINIMIZED) {
        view_->set_visible(false);
        view_hidden_ = true;
        return 0;
      }
      RECT client;
      GetClientRect(hwnd, &client);
      view_->set_bounds(client);
      // Restored or maximized again: at its size before it shows.
      if (view_hidden_) view_->set_visible(true);
      view_hidden_ = false;
      return 0;
    }
    case WM_MOVE:
      if (view_) view_->parent_moved();
      return 0;
    case WM_DPICHANGED: {
      if (view_) view_->dpi_changed(HIWORD(wparam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_WINDOWPOSCHANGING:
      if (always_on_bottom_) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
        if (!(pos->flags & SWP_NOZORDER)) pos->hwndInsertAfter = HWND_BOTTOM;
      }
      break;
    case WM_ERASEBKGND:
      if (transparent_) return 1;  // nothing of the window's own behind the view
      if (background_) {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, background_);
        return 1;
      }
      break;
    case kBeginMoveMessage:
      // The press may have ended while the message waited; a move begun now would hold
      // the pointer until the next press.
      if (primary_button_down()) {
        POINT p;
        GetCursorPos(&p);
        ReleaseCapture();
        DefWindowProcW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
      }
      return 0;
    case WM_CLOSE:
      destroy();
      return 0;
    case WM_DESTROY:
      close_view();
      if (on_destroyed_) on_destroyed_(*this);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

double Win32Window::scale_factor_impl() const { return static_cast<double>(dpi()) / USER_DEFAULT_SCREEN_DPI; }

PhysicalSize Win32Window::inner_size_impl() const {
  RECT r{};
  if (hwnd_) GetClientRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

PhysicalSize Win32Window::outer_size_impl() const {
  RECT r{};
  if (hwnd_) GetWindowRect(hwnd_, &r);
  return {r.right - r.left, r.bottom - r.top};
}

PhysicalPosition Win32Window::inner_position_impl() const {
  POINT p{0, 0};
  if (hwnd_) ClientToScreen(hwnd_, &p);
  return {p.x, p.y};
}

PhysicalPosition Win32Window::outer_position_impl() const {
  RECT r{};
  if (hwnd_) GetWindowRect(hwnd_, &r);
  return {r.left, r.top};
}

std::string Win32Window::title_impl() const {
  if (!hwnd_) return {};
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return narrow(text);
}

bool Win32Window::is_maximized_impl() const { return hwnd_ && IsZoomed(hwnd_); }
bool Win32Window::is_minimized_impl() const { return hwnd_ && IsIconic(hwnd_); }
bool Win32Window::is_focused_impl() const { return hwnd_ && GetForegroundWindow() == hwnd_; }
bool Win32Window::is_visible_impl() const { return hwnd_ && IsWindowVisible(hwnd_); }
bool Win32Window::is_resizable_impl() const {
  return hwnd_ && (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
}

std::optional<Monitor> Win32Window::current_monitor_impl() const {
  if (!hwnd_) return primary_monitor_impl();
  return monitor_of(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
}

std::optional<Monitor> Win32Window::primary_monitor_impl() const {
  // The primary monitor is the one at the origin of the virtual screen.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!primary) return std::nullopt;
  return monitor_of(primary);
}

std::vector<Monitor> Win32Window::available_monitors_impl() const {
  std::vector<Monitor> out;
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&out));
  return out;
}

PhysicalPosition Win32Window::cursor_position_impl() const {
  POINT p{0, 0};
  GetCursorPos(&p);
  return {p.x, p.y};
}

Status Win32Window::set_size_impl(PhysicalSize size) {
  if (!hwnd_) return fail("the window is closed");
  RECT rect{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  if (decorated_)
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)), dpi());
  if (!SetWindowPos(hwnd_, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
    return fail("cannot resize the window: " + os_error(GetLastError()));
  return {};
}

Status Win32Window::set_position_impl(PhysicalPosition p) {
  if (!hwnd_) return fail("the window is closed");
  if (!SetWindowPos(hwnd_, nullptr, static_cast<int>(p.x), static_cast<int>(p.y), 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
    return fail("cannot move the window: " + os_error(GetLastError()));
  return {};
}

Status Win32Window::start_dragging_impl() {
  if (!hwnd_) return fail("the window is closed");
  // The command comes from the page after its press went through the web view; a click
  // that is already over leaves nothing to drag with.
  if (!primary_button_down()) return fail("start_dragging needs a pointer press on the window that is still held");
  PostMessageW(hwnd_, kBeginMoveMessage, 0, 0);
  return {};
}

void Win32Window::set_maximized_impl(bool maximized) {
  if (hwnd_) ShowWindow(hwnd_, maximized ? SW_MAXIMIZE : SW_RESTORE);
}

}  // namespace veltrane::shell::win32
