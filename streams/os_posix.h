// The system calls under the POSIX file layer, in one table so that a test
// can make the Nth call fail where the real system cannot be made to.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

struct PosixCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* status);
    int (*flock)(int fd, int operation);
    int (*ftruncate)(int fd, off_t length);
};

extern PosixCalls posixCalls;
