// The system calls of the POSIX platform file, each made through one table
// of function pointers that starts out set to the real calls, so that a
// test that links the real posix.cpp can replace any entry and make that
// call fail, be interrupted or do less than it was asked, at any use.  The
// locale and its text conversion (setlocale, nl_langinfo, iconv_open,
// iconv), the error's words (strerror) and strcasecmp are called directly:
// they touch neither the shown file nor the standard streams.
#pragma once

#include <cstddef>

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace ferrik {

struct SystemCalls {
    int (*open)(const char* name, int flags, ...);
    int (*close)(int fd);
    int (*fcntl)(int fd, int command, ...);
    int (*dup2)(int from, int to);
    int (*isatty)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* name, struct stat* st);
    int (*statx)(int dir, const char* name, int flags, unsigned mask, struct statx* st);
    int (*posix_fadvise)(int fd, off_t offset, off_t length, int advice);
    ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
    ssize_t (*sendfile)(int out, int in, off_t* offset, std::size_t count);
    ssize_t (*write)(int fd, const void* data, std::size_t count);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    int (*nanosleep)(const struct timespec* length, struct timespec* left);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout);
    int (*raise)(int signal);
    decltype(&::getrlimit) getrlimit;
    int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attributes,
                          void* (*run)(void*), void* arg);
    int (*pthread_join)(pthread_t thread, void** result);
};

// Set to the real calls.
extern SystemCalls system_calls;

}  // namespace ferrik
