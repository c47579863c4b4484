// POSIX stand-in for the Windows process calls.
#include <fcntl.h>
#include <unistd.h>

#include "process/process_os.h"

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

} // namespace

void osPrepareProcess()
{
    // A closed standard descriptor would be reused by the first open file,
    // and the report could then land in the listing.
    for (int fd = 0; fd <= 2; fd++) {
        if (isOpen(fd)) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void osExitProcess(uint32_t status) { _exit(static_cast<int>(status)); }
