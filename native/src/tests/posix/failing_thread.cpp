// Test build: the system refuses the context thread, as it does when it is out of
// resources.
#include <cerrno>

#include "posix/create_thread.hpp"

namespace veltrane {

int create_thread(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

}  // namespace veltrane
