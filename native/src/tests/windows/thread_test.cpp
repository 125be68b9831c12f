// The context thread on Windows: 8 MiB of stack and the thread's name as the system's tools
// read it. (Wine commits thread stacks whole, so whether pages are committed up front
// cannot be seen here.)
#include <windows.h>

#include <gtest/gtest.h>

#include "context_thread.hpp"
#include "windows/win32_text.hpp"

namespace veltrane {
namespace {

struct Seen {
  ULONG_PTR low = 0, high = 0;
  std::wstring name;
};

void look(void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  GetCurrentThreadStackLimits(&seen->low, &seen->high);
  // Not declared by the toolchain's headers; kernel32 has it.
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR name = nullptr;
  if (get && SUCCEEDED(get(GetCurrentThread(), &name)) && name) {
    seen->name = name;
    LocalFree(name);
  }
}

// Start-up's own stack size and name, so the test follows a change of either.
TEST(ContextThread, ReservesEightMiBAndCarriesItsName) {
  ASSERT_EQ(kContextStackSize, 8u * 1024 * 1024);
  Seen seen;
  ASSERT_FALSE(run_on_own_thread(kContextThreadName, kContextStackSize, look, &seen));
  EXPECT_EQ(seen.high - seen.low, kContextStackSize);
  EXPECT_EQ(seen.name, L"gen-app-context");
}

}  // namespace
}  // namespace veltrane
