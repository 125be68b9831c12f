// Start at login through an XDG autostart desktop entry.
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
veltrane::Status exec_path_usable(const stdfs::path& exe) {
  if (is_utf8(exe.native())) return {};
  return veltrane::fail("cannot enable start at login: the executable's path " + exe.string() +
                        " is not UTF-8 text, which a desktop entry must be");
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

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
    if (ec) return fail("cannot make the directory " + dir_.string() + ": " + ec.message());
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
  bool has_main_group = false;
  bool in_main_group = false;
  std::string_view type, exec;
  bool hidden = false;
  bool gnome_enabled = true;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      has_main_group = has_main_group || in_main_group;
      continue;
    }
    std::size_t eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "Type") type = value;
    if (key == "Exec") exec = value;
    if (key == "Hidden") hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") gnome_enabled = value != "false";
  }
  // A session launches only applications, by their command; it ignores a Hidden entry.
  return has_main_group && type == "Application" && !exec.empty() && !hidden && gnome_enabled;
}

std::unique_ptr<StartAtLogin> make_xdg_start_at_login(stdfs::path autostart_dir, std::string name,
                                                      stdfs::path exe_path) {
  return std::make_unique<XdgStartAtLogin>(std::move(autostart_dir), std::move(name), std::move(exe_path));
}

}  // namespace veltrane::shell
