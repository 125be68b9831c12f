#include "run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <veltrane/app_context.hpp>
#include <veltrane/panic.hpp>

#include "common/standard_error.hpp"
#include "context_thread.hpp"
#include "core/shell.hpp"
#include "plugins/plugins.hpp"

namespace veltrane {
namespace {

[[noreturn]] void fatal(const std::string& message) { exit_fatally("thread 'main' failed:\n" + message + "\n"); }

struct ContextThread {
  std::optional<AppContext> context;
};

void report_thread_failure(const std::string& where, const std::string& message) {
  write_standard_error("thread '" + std::string(kContextThreadName) + "' failed" + where + ":\n" + message + "\n");
}

void build_context(void* arg) {
  auto* out = static_cast<ContextThread*>(arg);
  try {
    out->context.emplace(build_app_context());
  } catch (const std::bad_alloc&) {
    // Exhausted memory is not a failure of the build: the process ends at once with the
    // runtime's own report of the exception, without start-up's fatal path.
    std::terminate();
  } catch (const Panic& p) {
    report_thread_failure(" at " + p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column), p.message);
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
  builder
      .plugin(shell::make_autostart_plugin())  // no start arguments
      .plugin(shell::make_fs_plugin())
      .plugin(shell::make_opener_plugin(/*intercept_links=*/true));

  ContextThread result;
  if (auto failure = run_on_own_thread(kContextThreadName, kContextStackSize, build_context, &result)) {
    fatal((failure->stage == ThreadFailure::Stage::create ? "unable to create thread with 8MiB stack: "
                                                          : "unable to wait for the context thread: ") +
          failure->system_error);
  }
  if (!result.context) exit_fatally("failed to create the generated application context\n");

  auto built = builder.build(std::move(*result.context), shell::make_platform_backend());
  result.context.reset();
  if (!built) fatal("error while running the application: " + built.error());
  built.value()->run();
}

}  // namespace veltrane
