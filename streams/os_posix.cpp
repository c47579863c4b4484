// POSIX stand-in for the Windows file and handle calls.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "streams/os.h"
#include "streams/os_posix.h"

namespace {

int openCall(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }
int lockRecordCall(int fd, struct flock* lock) { return fcntl(fd, F_OFD_SETLK, lock); }

} // namespace

PosixCalls posixCalls = {openCall, read, write, close, fstat, stat, flock, lockRecordCall, ftruncate};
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
    {int(osSameFileError), 5},
};
constexpr uint16_t otherErrnoError = 162;

// Runs a system call again for as long as a signal interrupts it.
template <typename Call> auto retried(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

OsHandle failWith(int error)
{
    lastOsError = static_cast<uint32_t>(error);
    return noHandle;
}

OsHandle failAndClose(int fd, int error)
{
    posixCalls.close(fd);
    return failWith(error);
}

// The listing is held alone, the game file shared with other readers: the
// file is held elsewhere when either kind of lock is refused, whichever
// kind the other program took. A file system that has neither kind is used
// unlocked.
bool isHeldElsewhere(int fd, bool forWriting)
{
    int hold = (forWriting ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (retried([&] { return posixCalls.flock(fd, hold); }) != 0 && errno == EWOULDBLOCK) return true;
    struct flock lock = {};
    lock.l_type = forWriting ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET; // l_start 0 and l_len 0: the whole file
    return retried([&] { return posixCalls.lockRecord(fd, &lock); }) != 0
           && (errno == EAGAIN || errno == EACCES);
}

char protectedName[256];
bool protectsStandardInput;

// 1 when the open file is the protected one, 0 when not or when that file
// does not exist, -1 with errno set when it cannot be told.
int isProtectedFile(const struct stat& opened)
{
    if (protectedName[0] == 0 && !protectsStandardInput) return 0;
    struct stat status;
    if (protectsStandardInput) {
        if (retried([&] { return posixCalls.fstat(0, &status); }) != 0) return -1;
    } else if (retried([&] { return posixCalls.stat(protectedName, &status); }) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    return status.st_dev == opened.st_dev && status.st_ino == opened.st_ino ? 1 : 0;
}

} // namespace

OsHandle osStandardHandle(StandardHandle which) { return static_cast<OsHandle>(which); }

bool osIsFolderSeparator(char c) { return c == '/'; }

void osProtectFromWriting(const char* name)
{
    strncpy(protectedName, name, sizeof protectedName - 1);
    protectsStandardInput = name[0] == 0;
}

bool osMayWriteTo(OsHandle handle)
{
    struct stat status;
    int isProtected = -1;
    if (retried([&] { return posixCalls.fstat(static_cast<int>(handle), &status); }) == 0)
        isProtected = S_ISREG(status.st_mode) ? isProtectedFile(status) : 0;
    if (isProtected == 0) return true;
    lastOsError = isProtected == 1 ? osSameFileError : static_cast<uint32_t>(errno);
    return false;
}

bool standardHandleWasClosed[3];

bool osStandardHandleIsOpen(OsHandle handle)
{
    if (handle < 0 || handle > 2 || !standardHandleWasClosed[handle]) return true;
    lastOsError = EBADF;
    return false;
}

OsHandle osOpenFile(char* name, bool forWriting)
{
    int flags = forWriting ? O_WRONLY | O_CREAT | O_NOCTTY : O_RDONLY | O_NOCTTY;
    int fd = retried([&] { return posixCalls.open(name, flags, 0666); });
    if (fd == -1) {
        // A create finds no file only when a folder of the path is missing:
        // path not found, as the home platform reports it.
        return failWith(forWriting && errno == ENOENT ? ENOTDIR : errno);
    }
    struct stat status;
    if (retried([&] { return posixCalls.fstat(fd, &status); }) != 0) return failAndClose(fd, errno);
    if (!forWriting && S_ISDIR(status.st_mode)) return failAndClose(fd, EISDIR);
    // The game file first: this run's own hold on it would be taken for
    // another's.
    int isProtected = forWriting ? isProtectedFile(status) : 0;
    if (isProtected != 0) return failAndClose(fd, isProtected == 1 ? int(osSameFileError) : errno);
    if (isHeldElsewhere(fd, forWriting)) return failAndClose(fd, EWOULDBLOCK);
    if (!forWriting) return fd;
    // Emptied only once it is ours and known not to be the game file, and
    // never a device such as /dev/full.
    if (S_ISREG(status.st_mode) && retried([&] { return posixCalls.ftruncate(fd, 0); }) != 0)
        return failAndClose(fd, errno);
    return fd;
}

int32_t osReadFile(OsHandle handle, uint8_t* buffer, int32_t count)
{
    ssize_t done = retried([&] {
        return posixCalls.read(static_cast<int>(handle), buffer, static_cast<size_t>(count));
    });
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

// Not retried: after EINTR the descriptor is already released.
void osCloseFile(OsHandle handle) { posixCalls.close(static_cast<int>(handle)); }

bool osIsCharDevice(OsHandle handle)
{
    struct stat status;
    return retried([&] { return posixCalls.fstat(static_cast<int>(handle), &status); }) == 0
           && S_ISCHR(status.st_mode);
}

bool osIsTerminal(OsHandle handle) { return isatty(static_cast<int>(handle)) == 1; }

bool osIsDiskFile(OsHandle handle)
{
    struct stat status;
    return retried([&] { return posixCalls.fstat(static_cast<int>(handle), &status); }) == 0
           && S_ISREG(status.st_mode);
}

uint16_t osRuntimeErrorNumber(uint32_t nativeError)
{
    for (const ErrnoRow& row : errnoTable)
        if (static_cast<uint32_t>(row.errnoValue) == nativeError) return row.runtimeError;
    return otherErrnoError;
}

namespace {

struct CauseRow {
    int errnoValue;
    OsCause cause;
};

constexpr CauseRow causeTable[] = {
    {ENOENT, OsCause::NoSuchFile},
    {ENOTDIR, OsCause::NoSuchFolder},
    {EACCES, OsCause::PermissionDenied},
    {EPERM, OsCause::PermissionDenied},
    {EISDIR, OsCause::IsAFolder},
    {int(osSameFileError), OsCause::SameFile},
    {EWOULDBLOCK, OsCause::HeldElsewhere},
    {ETXTBSY, OsCause::HeldElsewhere},
    {ENOSPC, OsCause::DiskFull},
    {EDQUOT, OsCause::DiskFull},
    {EFBIG, OsCause::FileTooLarge},
    {EPIPE, OsCause::ReaderWentAway},
    {EROFS, OsCause::ReadOnly},
    {EMFILE, OsCause::TooManyOpen},
    {ENFILE, OsCause::TooManyOpen},
    {ENAMETOOLONG, OsCause::NameTooLong},
    {ELOOP, OsCause::LinkLoop},
    {EBADF, OsCause::HandleClosed},
    {ENOMEM, OsCause::NoMemory},
    {EIO, OsCause::DeviceError},
    {ENXIO, OsCause::NotReady},
    {ENODEV, OsCause::NotReady},
};

} // namespace

OsCause osCauseOf(uint32_t nativeError)
{
    for (const CauseRow& row : causeTable)
        if (static_cast<uint32_t>(row.errnoValue) == nativeError) return row.cause;
    return OsCause::Other;
}
