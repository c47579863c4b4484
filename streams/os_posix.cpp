// POSIX stand-in for the Windows file and handle calls.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "streams/os.h"
#include "streams/os_posix.h"

namespace {

int openCall(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

} // namespace

PosixCalls posixCalls = {openCall, read, write, close, fstat, flock, ftruncate};

namespace {

// errno to run-time error number, in the numbering of the home platform.
struct ErrnoRow {
    int errnoValue;
    uint16_t runtimeError;
};

constexpr ErrnoRow errnoTable[] = {
    {ENOENT, 2},     // file not found
    {ENOTDIR, 3},    // path not found
    {ENAMETOOLONG, 3},
    {ELOOP, 3},
    {EMFILE, 4},     // too many open files
    {ENFILE, 4},
    {EACCES, 5},     // access denied
    {EPERM, 5},
    {EISDIR, 5},
    {ETXTBSY, 5},
    {EWOULDBLOCK, 5}, // held by another run
    {EBADF, 6},      // invalid handle
    {ENOMEM, 8},     // not enough memory
    {EINVAL, 87},    // invalid parameter
    {EROFS, 150},    // write-protected
    {ENXIO, 152},    // not ready
    {ENODEV, 152},
    {ENOSPC, 101},   // disk full, as a short write reports it
    {EFBIG, 101},
    {EDQUOT, 101},
    {EIO, 162},      // general failure
};
constexpr uint16_t otherErrnoError = 162;

// Records errno as the last OS error and returns failure.
OsHandle failWithErrno()
{
    lastOsError = static_cast<uint32_t>(errno);
    return noHandle;
}

bool isDirectory(int fd)
{
    struct stat status;
    return posixCalls.fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(int fd)
{
    struct stat status;
    return posixCalls.fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

OsHandle failAndClose(int fd, int error)
{
    posixCalls.close(fd);
    lastOsError = static_cast<uint32_t>(error);
    return noHandle;
}

} // namespace

OsHandle osStandardHandle(StandardHandle which) { return static_cast<OsHandle>(which); }

OsHandle osOpenFile(char* name, bool forWriting)
{
    int fd;
    do {
        fd = forWriting ? posixCalls.open(name, O_WRONLY | O_CREAT | O_NOCTTY, 0666)
                        : posixCalls.open(name, O_RDONLY | O_NOCTTY, 0);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return failWithErrno();
    if (!forWriting && isDirectory(fd)) return failAndClose(fd, EISDIR);
    // No sharing while open. A file system without locks is used unlocked.
    if (posixCalls.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return failAndClose(fd, EWOULDBLOCK);
    // Emptied only once it is ours, and never a device such as /dev/full.
    if (forWriting && isRegularFile(fd) && posixCalls.ftruncate(fd, 0) != 0)
        return failAndClose(fd, errno);
    return fd;
}

int32_t osReadFile(OsHandle handle, uint8_t* buffer, int32_t count)
{
    ssize_t done;
    do {
        done = posixCalls.read(static_cast<int>(handle), buffer, static_cast<size_t>(count));
    } while (done == -1 && errno == EINTR);
    if (done >= 0) return static_cast<int32_t>(done);
    lastOsError = static_cast<uint32_t>(errno);
    return 0;
}

int32_t osWriteFile(OsHandle handle, const uint8_t* buffer, int32_t count)
{
    // Loops over partial counts, so a short total is a real failure.
    int32_t total = 0;
    while (total < count) {
        ssize_t done = posixCalls.write(static_cast<int>(handle), buffer + total,
                                        static_cast<size_t>(count - total));
        if (done > 0) {
            total += static_cast<int32_t>(done);
        } else if (done == 0) {
            lastOsError = ENOSPC;
            break;
        } else if (errno != EINTR) {
            lastOsError = static_cast<uint32_t>(errno);
            break;
        }
    }
    return total;
}

void osCloseFile(OsHandle handle) { posixCalls.close(static_cast<int>(handle)); }

bool osIsCharDevice(OsHandle handle)
{
    struct stat status;
    return posixCalls.fstat(static_cast<int>(handle), &status) == 0 && S_ISCHR(status.st_mode);
}

bool osIsDiskFile(OsHandle handle) { return isRegularFile(static_cast<int>(handle)); }

uint16_t osRuntimeErrorNumber(uint32_t nativeError)
{
    for (const ErrnoRow& row : errnoTable)
        if (static_cast<uint32_t>(row.errnoValue) == nativeError) return row.runtimeError;
    return otherErrnoError;
}
