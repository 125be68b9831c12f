// Test build: the system refuses the context thread, as it does when it is out of
// resources.
#include "windows/create_thread.hpp"

namespace veltrane {

HANDLE create_thread(SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

}  // namespace veltrane
