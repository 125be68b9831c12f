// Start at login through an XDG autostart desktop entry, read back by GLib's own
// desktop-entry loader, which is what sessions start autostart entries with.
#include <gio/gdesktopappinfo.h>

#include <memory>
#include <system_error>

#include <veltrane/result.hpp>

#include "autostart.hpp"
#include "file_io.hpp"

namespace veltrane::shell {
namespace {

namespace stdfs = std::filesystem;

// Escapes of string values, applied after the Exec quoting (readers undo them first).
std::string escape_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Well-formed UTF-8: no stray or missing continuation bytes, overlong forms, surrogates or
// values past U+10FFFF.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t more;
    char32_t value, least;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      more = 1, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, value = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

// A desktop entry is UTF-8 text: one holding another path is not read as starting anything.
Status exec_path_usable(const stdfs::path& exe) {
  if (is_utf8(exe.native())) return {};
  return fail("cannot enable start at login: the executable's path " + exe.string() +
              " is not UTF-8 text, which a desktop entry must be");
}

// Why the folder cannot be made, naming what stands in its place or its parents': a
// dangling symlink (a folder on a drive that is not mounted) or a file.
std::string why_no_directory(const stdfs::path& dir, const std::error_code& failure) {
  std::error_code ec;
  for (stdfs::path p = dir; !p.empty(); p = p.parent_path()) {
    const auto named = stdfs::symlink_status(p, ec);
    if (stdfs::exists(named)) {
      if (stdfs::is_directory(stdfs::status(p, ec))) break;
      if (stdfs::is_symlink(named) && !stdfs::exists(stdfs::status(p, ec)))
        return p.string() + " is a symbolic link to " + stdfs::read_symlink(p, ec).string() + ", which does not exist";
      return p.string() + " is not a directory";
    }
    if (p == p.parent_path()) break;
  }
  return failure.message();
}

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

class XdgStartAtLogin final : public StartAtLogin {
 public:
  XdgStartAtLogin(stdfs::path dir, std::string name, stdfs::path exe)
      : dir_(std::move(dir)), file_(dir_ / (name + ".desktop")), name_(std::move(name)), exe_(std::move(exe)) {}

  Result<bool> is_enabled() const override {
    clean_up_once();
    std::error_code ec;
    auto st = stdfs::status(file_, ec);
    if (st.type() == stdfs::file_type::not_found) return false;
    if (ec) return fail("cannot examine " + file_.string() + ": " + ec.message());
    // An entry may link to one elsewhere. What it leads to is read as the fs plugin reads:
    // a FIFO or device is refused at once instead of holding the event loop.
    const stdfs::path target = stdfs::canonical(file_, ec);
    if (ec) return fail("cannot examine " + file_.string() + ": " + ec.message());
    auto content = file_io::read_all(target);
    if (!content) return fail("cannot read " + file_.string() + ": " + content.error());
    const auto& bytes = *content;
    return desktop_entry_enabled(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  Status enable() override {
    clean_up_once();
    if (auto usable = exec_path_usable(exe_); !usable) return usable;
    std::error_code ec;
    stdfs::create_directories(dir_, ec);
    if (ec) return fail("cannot make the directory " + dir_.string() + ": " + why_no_directory(dir_, ec));
    const std::string text = desktop_entry_text(name_, exe_.string());
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = file_io::replace(file_, bytes); !written)
      return fail("cannot write " + file_.string() + ": " + written.error());
    return {};
  }

  Status disable() override {
    clean_up_once();
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(file_, ec)))
      return fail("start at login is not enabled: " + file_.string() + " does not exist");
    if (!stdfs::remove(file_, ec)) return fail("cannot remove " + file_.string() + ": " + ec.message());
    return {};
  }

 private:
  // A write of the entry cut short by a crash leaves its temporary file in the desktop's
  // folder, and nothing else would remove it. Done when start at login is first used, not
  // at every start: a start that never touches it leaves that folder alone.
  void clean_up_once() const {
    if (cleaned_up_) return;
    cleaned_up_ = true;
    file_io::remove_stale_temporaries(dir_);
  }

  stdfs::path dir_;
  stdfs::path file_;
  std::string name_;
  stdfs::path exe_;
  mutable bool cleaned_up_ = false;
};

}  // namespace

std::string desktop_exec_argument(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';  // "%%" is a literal percent sign, not a field code
    quoted += c;
  }
  quoted += '"';
  return escape_string_value(quoted);
}

std::string desktop_entry_text(std::string_view name, std::string_view exe_path) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         escape_string_value(name) +
         "\n"
         "Exec=" +
         desktop_exec_argument(exe_path) + "\n";
}

bool desktop_entry_enabled(std::string_view text) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
  // None for anything but an application, or one whose TryExec or Exec program is missing.
  std::unique_ptr<GDesktopAppInfo, ObjectUnref> info(g_desktop_app_info_new_from_keyfile(file.get()));
  if (!info) return false;
  std::unique_ptr<char, decltype(&g_free)> exec(g_desktop_app_info_get_string(info.get(), "Exec"), g_free);
  if (!exec || !*exec) return false;
  if (g_desktop_app_info_get_is_hidden(info.get())) return false;
  // GNOME's key: a value that is no boolean to GLib reads as false, as the session reads it.
  constexpr const char* kGnomeEnabled = "X-GNOME-Autostart-enabled";
  return !g_desktop_app_info_has_key(info.get(), kGnomeEnabled) ||
         g_desktop_app_info_get_boolean(info.get(), kGnomeEnabled);
}

std::unique_ptr<StartAtLogin> make_xdg_start_at_login(stdfs::path autostart_dir, std::string name,
                                                      stdfs::path exe_path) {
  return std::make_unique<XdgStartAtLogin>(std::move(autostart_dir), std::move(name), std::move(exe_path));
}

}  // namespace veltrane::shell
