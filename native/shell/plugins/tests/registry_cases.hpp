#pragma once
// The start-at-login registry cases as one table, run against the in-memory registry on
// Linux and against the real Win32 registry under Wine.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "autostart.hpp"

namespace veltrane::shell::testing {

using Bytes = std::vector<std::uint8_t>;

// A registry to run the cases on, with direct access to its two keys for setting up and
// reading back (the value named "veltrane" in each).
class RegistryUnderTest {
 public:
  virtual ~RegistryUnderTest() = default;
  virtual std::shared_ptr<Registry> registry() = 0;
  virtual void make_key(std::string_view key) = 0;
  virtual void put_binary(std::string_view key, const Bytes& data) = 0;
  // The value's raw data; nothing when the key or the value is missing.
  virtual std::optional<Bytes> get(std::string_view key) = 0;
};

// REG_SZ data as the system stores it: UTF-16LE with its terminating zero.
inline Bytes reg_sz(std::string_view utf8) {
  Bytes out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<std::uint8_t>(u & 0xff));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : c & (0x3f >> (n - 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    i += n;
    if (cp >= 0x10000) {
      unit(0xd800 + ((cp - 0x10000) >> 10));
      unit(0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      unit(cp);
    }
  }
  unit(0);
  return out;
}

inline const Bytes kApprovedValue = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline const Bytes kSwitchedOff = {0x03, 0, 0, 0, 0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x01};

struct RegistryStep {
  enum Op { query, enable, disable } op;
  bool ok = true;        // the operation succeeds
  bool enabled = false;  // what a query answers
};

struct RegistryCase {
  const char* name;
  const char* exe = "C:\\veltrane\\veltrane.exe";
  bool run_key = true;
  bool approval_key = true;
  std::optional<Bytes> run = std::nullopt;       // the Run value before
  std::optional<Bytes> approval = std::nullopt;  // the approval value before
  std::vector<RegistryStep> steps = {};
  std::optional<std::string> run_after = std::nullopt;  // the Run value's text after; nothing: no value
  std::optional<Bytes> approval_after = std::nullopt;
};

inline std::vector<RegistryCase> registry_cases() {
  using S = RegistryStep;
  const Bytes run_value = reg_sz("\"C:\\veltrane\\veltrane.exe\" ");
  const std::string run_text = "\"C:\\veltrane\\veltrane.exe\" ";
  return {
      {.name = "enable writes the Run value and the approval",
       .steps = {{S::query, true, false}, {S::enable}, {S::query, true, true}},
       .run_after = run_text,
       .approval_after = kApprovedValue},
      {.name = "no approval key: enable writes only the Run value and counts as enabled",
       .approval_key = false,
       .steps = {{S::enable}, {S::query, true, true}},
       .run_after = run_text},
      {.name = "approval missing", .run = run_value, .steps = {{S::query, true, true}}, .run_after = run_text},
      {.name = "approval as Explorer enables",
       .run = run_value,
       .approval = kApprovedValue,
       .steps = {{S::query, true, true}},
       .run_after = run_text,
       .approval_after = kApprovedValue},
      {.name = "approval of exactly 8 zero bytes",
       .run = run_value,
       .approval = Bytes(8, 0),
       .steps = {{S::query, true, true}},
       .run_after = run_text,
       .approval_after = Bytes(8, 0)},
      {.name = "approval shorter than 8 bytes counts as enabled",
       .run = run_value,
       .approval = Bytes{0x03, 1, 2, 3, 4, 5, 6},
       .steps = {{S::query, true, true}},
       .run_after = run_text,
       .approval_after = Bytes{0x03, 1, 2, 3, 4, 5, 6}},
      {.name = "approval ending in a non-zero byte",
       .run = run_value,
       .approval = Bytes{0, 0, 0, 0, 0, 0, 0, 1},
       .steps = {{S::query, true, false}},
       .run_after = run_text,
       .approval_after = Bytes{0, 0, 0, 0, 0, 0, 0, 1}},
      {.name = "switched off in Explorer: not enabled until enable overwrites the approval",
       .run = run_value,
       .approval = kSwitchedOff,
       .steps = {{S::query, true, false}, {S::enable}, {S::query, true, true}},
       .run_after = run_text,
       .approval_after = kApprovedValue},
      {.name = "no Run value: never enabled, whatever the approval",
       .approval = kApprovedValue,
       .steps = {{S::query, true, false}},
       .approval_after = kApprovedValue},
      {.name = "disable without a Run value fails and keeps the approval; enable then writes both",
       .approval = kSwitchedOff,
       .steps = {{S::disable, false}, {S::enable}, {S::query, true, true}},
       .run_after = run_text,
       .approval_after = kApprovedValue},
      {.name = "disable deletes the Run value only",
       .run = run_value,
       .approval = kApprovedValue,
       .steps = {{S::disable}, {S::query, true, false}, {S::disable, false}},
       .approval_after = kApprovedValue},
      {.name = "Run key missing: every operation fails",
       .run_key = false,
       .approval = kApprovedValue,
       .steps = {{S::query, false}, {S::enable, false}, {S::disable, false}},
       .approval_after = kApprovedValue},
      {.name = "a path with a blank is quoted, followed by one blank",
       .exe = "C:\\Program Files\\veltrane\\veltrane.exe",
       .steps = {{S::enable}},
       .run_after = "\"C:\\Program Files\\veltrane\\veltrane.exe\" ",
       .approval_after = kApprovedValue},
      {.name = "a non-ASCII path is stored as UTF-16",
       .exe = "C:\\Users\\\xE5\xBC\xA0\xE4\xB8\x89\\\xE5\xBA\x94\xE7\x94\xA8\\veltrane.exe",
       .steps = {{S::enable}},
       .run_after = "\"C:\\Users\\\xE5\xBC\xA0\xE4\xB8\x89\\\xE5\xBA\x94\xE7\x94\xA8\\veltrane.exe\" ",
       .approval_after = kApprovedValue},
  };
}

// `make` gives a fresh, empty registry for each case.
template <typename Make>
void run_registry_cases(Make make) {
  for (const RegistryCase& c : registry_cases()) {
    SCOPED_TRACE(c.name);
    auto under_test = make();
    RegistryUnderTest& r = *under_test;
    if (c.run_key) r.make_key(kRunKey);
    if (c.approval_key) r.make_key(kApprovedKey);
    if (c.run) r.put_binary(kRunKey, *c.run);
    if (c.approval) r.put_binary(kApprovedKey, *c.approval);
    auto store = make_registry_start_at_login(r.registry(), "veltrane", c.exe);
    for (const RegistryStep& step : c.steps) {
      SCOPED_TRACE(step.op == RegistryStep::query    ? "is_enabled"
                   : step.op == RegistryStep::enable ? "enable"
                                                     : "disable");
      if (step.op == RegistryStep::query) {
        auto answer = store->is_enabled();
        ASSERT_EQ(answer.ok(), step.ok);
        if (step.ok) {
          EXPECT_EQ(*answer, step.enabled);
        }
      } else {
        Status done = step.op == RegistryStep::enable ? store->enable() : store->disable();
        EXPECT_EQ(done.ok(), step.ok) << (done ? "" : done.error());
      }
    }
    EXPECT_EQ(r.get(kRunKey), c.run_after ? std::optional(reg_sz(*c.run_after)) : std::nullopt);
    EXPECT_EQ(r.get(kApprovedKey), c.approval_after);
  }
}

}  // namespace veltrane::shell::testing
