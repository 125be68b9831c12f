#include "windows/create_thread.hpp"

namespace veltrane {

HANDLE create_thread(SIZE_T stack_size, LPTHREAD_START_ROUTINE start, void* arg, DWORD flags) {
  return CreateThread(nullptr, stack_size, start, arg, flags, nullptr);
}

}  // namespace veltrane
