// The context thread through CreateThread: the C runtime's threads commit their whole
// stack and take no name, so the system's own call is used.
#include "context_thread.hpp"

#include <windows.h>

#include "windows/create_thread.hpp"
#include "windows/win32_text.hpp"

namespace veltrane {
namespace {

struct Start {
  void (*body)(void*);
  void* arg;
};

DWORD WINAPI trampoline(void* start) {
  auto* s = static_cast<Start*>(start);
  s->body(s->arg);
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on, and the toolchain's headers lack
// it: look it up, so the executable still starts where it is missing.
void set_name(HANDLE thread, const char* name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return;
  auto set = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetThreadDescription")));
  if (set) set(thread, shell::win32::widen(name).c_str());
}

}  // namespace

std::optional<ThreadFailure> run_on_own_thread(const char* name, std::size_t stack_size, void (*body)(void*),
                                               void* arg) {
  Start start{body, arg};
  // A reservation: the stack's pages are committed only as the thread uses them.
  HANDLE thread = create_thread(stack_size, trampoline, &start, CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION);
  if (!thread) return ThreadFailure{ThreadFailure::Stage::create, shell::win32::os_error(GetLastError())};
  set_name(thread, name);
  ResumeThread(thread);
  if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0) {
    const DWORD error = GetLastError();
    CloseHandle(thread);
    return ThreadFailure{ThreadFailure::Stage::wait, shell::win32::os_error(error)};
  }
  CloseHandle(thread);
  return std::nullopt;
}

}  // namespace veltrane
