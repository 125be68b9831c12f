#include "run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <veltrane/app_context.hpp>
#include <veltrane/panic.hpp>

#include "context_thread.hpp"
#include "core/shell.hpp"
#include "plugins/plugins.hpp"

namespace veltrane {
namespace {

// The context builder is deeply nested generated code: it gets a stack of its own.
constexpr std::size_t kContextStackSize = 8u * 1024 * 1024;

// "creates the generated application context", within the 15 bytes Linux allows for a
// thread's name.
constexpr char kContextThreadName[] = "gen-app-context";
static_assert(sizeof(kContextThreadName) - 1 <= 15);

constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "thread 'main' failed:\n%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

struct ContextThread {
  std::optional<AppContext> context;
};

void report_thread_failure(const std::string& where, const std::string& message) {
  std::fprintf(stderr, "thread '%s' failed%s:\n%s\n", kContextThreadName, where.c_str(), message.c_str());
}

void build_context(void* arg) {
  auto* out = static_cast<ContextThread*>(arg);
  try {
    out->context.emplace(build_app_context());
  } catch (const Panic& p) {
    report_thread_failure(" at " + p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column),
                          p.message);
  } catch (const std::exception& e) {
    report_thread_failure("", e.what());
  } catch (...) {
    report_thread_failure("", "unknown failure");
  }
}

}  // namespace

void app_main() { run_app(); }

void run_app() {
  shell::Builder builder;
  builder.plugin(shell::make_autostart_plugin())  // no start arguments
      .plugin(shell::make_fs_plugin())
      .plugin(shell::make_opener_plugin(/*intercept_links=*/true));

  ContextThread result;
  if (auto failure = run_on_own_thread(kContextThreadName, kContextStackSize, build_context, &result)) {
    fatal((failure->stage == ThreadFailure::Stage::create ? "unable to create thread with 8MiB stack: "
                                                          : "unable to wait for the context thread: ") +
          failure->system_error);
  }
  if (!result.context) {
    std::fprintf(stderr, "failed to create the generated application context\n");
    std::fflush(stderr);
    std::_Exit(kFatalStatus);
  }

  auto built = builder.build(std::move(*result.context), shell::make_platform_backend());
  result.context.reset();
  if (auto* error = std::get_if<std::string>(&built))
    fatal("error while running the application: " + *error);
  std::get<std::unique_ptr<shell::Shell>>(built)->run();
}

}  // namespace veltrane
