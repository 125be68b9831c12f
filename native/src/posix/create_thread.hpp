#pragma once
// The system call that starts the context thread, alone in create_thread.cpp so that a
// test build can link a file of its own in its place.

#include <pthread.h>

namespace veltrane {

// pthread_create, with its arguments and its result.
int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);

}  // namespace veltrane
