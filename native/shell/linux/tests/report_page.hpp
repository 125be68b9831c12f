#pragma once
// Shared pieces of the real-shell test programs: a test page stands in for the widget and
// reports by requesting /__report/<base64url JSON>; the program checks the report, prints
// TAP-like lines and ends with PASSED or FAILED.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"

namespace veltrane::shell::testing {

inline int g_failures = 0;

inline void expect(bool ok, const std::string& name, const nlohmann::json& detail = nullptr) {
  std::cout << (ok ? "ok - " : "not ok - ") << name;
  if (!ok && !detail.is_null()) std::cout << ": " << detail.dump();
  std::cout << "\n";
  if (!ok) ++g_failures;
}

inline nlohmann::json error_of(const std::string& text) { return {{"ok", false}, {"error", text}}; }
inline nlohmann::json value_of(nlohmann::json v) { return {{"ok", true}, {"value", std::move(v)}}; }

inline std::optional<std::vector<std::uint8_t>> from_base64url(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4) text.push_back('=');
  return base64_decode(text);
}

[[noreturn]] inline void finish() {
  std::cout << (g_failures ? "FAILED" : "PASSED") << std::endl;
  std::fflush(stdout);
  std::_Exit(g_failures ? 1 : 0);
}

// The report a request for `key` carries, or nothing for any other key. An unreadable
// report ends the program.
inline std::optional<nlohmann::json> page_report(std::string_view key) {
  constexpr std::string_view kReport = "/__report/";
  if (key.substr(0, kReport.size()) != kReport) return std::nullopt;
  auto bytes = from_base64url(std::string(key.substr(kReport.size())));
  nlohmann::json report =
      bytes ? nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false) : nlohmann::json();
  if (!bytes || report.is_discarded()) {
    std::cout << "not ok - the page's report is unreadable\n";
    std::fflush(stdout);
    std::_Exit(1);
  }
  return report;
}

// A page that never reports must not hang the test run.
inline void start_watchdog(std::chrono::seconds limit = std::chrono::seconds(90)) {
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::cout << "not ok - the page did not report within " << limit.count() << " s\n";
    std::fflush(stdout);
    std::_Exit(1);
  }).detach();
}

}  // namespace veltrane::shell::testing
