#pragma once
// The system call that starts the context thread, alone in create_thread.cpp so that a
// test build can link a file of its own in its place.

#include <windows.h>

namespace veltrane {

// CreateThread without security attributes or a thread id, with its result and last error.
HANDLE create_thread(SIZE_T stack_size, LPTHREAD_START_ROUTINE start, void* arg, DWORD flags);

}  // namespace veltrane
