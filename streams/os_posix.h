// The system calls under the POSIX file layer, in one table so that a test
// can make the Nth call fail where the real system cannot be made to.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

struct PosixCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* status);
    int (*stat)(const char* path, struct stat* status);
    int (*flock)(int fd, int operation);
    // fcntl with F_OFD_SETLK: a record lock owned by the open file.
    int (*lockRecord)(int fd, struct flock* lock);
    int (*ftruncate)(int fd, off_t length);
};

extern PosixCalls posixCalls;

// Set at start-up for each standard descriptor that was closed (and now
// reads or writes /dev/null, so that no file takes its number).
extern bool standardHandleWasClosed[3];

// Swaps entries of the table for as long as it lives, then puts back what
// was there. Tests change the table only through one of these.
class ScopedPosixCalls {
public:
    ScopedPosixCalls() : saved(posixCalls) {}
    explicit ScopedPosixCalls(const PosixCalls& replacement) : saved(posixCalls)
    {
        posixCalls = replacement;
    }
    ~ScopedPosixCalls() { posixCalls = saved; }
    ScopedPosixCalls(const ScopedPosixCalls&) = delete;
    ScopedPosixCalls& operator=(const ScopedPosixCalls&) = delete;
    PosixCalls* operator->() { return &posixCalls; }

private:
    PosixCalls saved;
};
