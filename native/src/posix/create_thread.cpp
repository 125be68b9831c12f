#include "posix/create_thread.hpp"

namespace veltrane {

int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  return pthread_create(thread, attr, start, arg);
}

}  // namespace veltrane
