#pragma once
// Start-up: assembles the shell with its three plugins, builds the application context on
// a thread of its own and runs the shell's event loop, which never returns.

namespace veltrane {

// The entry body, called from main on the main thread.
void app_main();

[[noreturn]] void run_app();

}  // namespace veltrane
