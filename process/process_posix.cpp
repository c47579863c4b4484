// POSIX stand-in for the Windows process calls.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "process/process_os.h"
#include "streams/os_posix.h"

namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

} // namespace

uint32_t osPrepareProcess()
{
    // A closed standard descriptor would be reused by the first open file,
    // and the report could then land in the listing.
    for (int fd = 0; fd <= 2; fd++) {
        if (isOpen(fd)) continue;
        standardHandleWasClosed[fd] = true;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    // So that a closed pipe or the file-size limit fails the write with EPIPE
    // or EFBIG, reported as a short write, instead of killing the run.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    constexpr int writeSignals[] = {SIGPIPE, SIGXFSZ};
    for (int signal : writeSignals)
        if (sigaction(signal, &ignore, nullptr) != 0) return static_cast<uint32_t>(errno);
    return 0;
}

void osExitProcess(uint32_t status) { _exit(static_cast<int>(status)); }

bool osUserWantsItalian()
{
    // The first of these that is set gives the locale, as for the system's
    // own programs; LANGUAGE, a list of languages, comes before it unless the
    // locale is "C".
    const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const char* locale = "C";
    for (const char* name : names) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != 0) {
            locale = value;
            break;
        }
    }
    bool plain = strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0 || strncmp(locale, "C.", 2) == 0;
    const char* languages = getenv("LANGUAGE");
    if (!plain && languages != nullptr && languages[0] != 0) return strncmp(languages, "it", 2) == 0;
    return strncmp(locale, "it", 2) == 0;
}

// What a shell shows for a filter that SIGPIPE ended.
const uint16_t osReaderGoneStatus = 128 + SIGPIPE;
const char osMessageLineEnd[] = "\n";
const bool osTakesSlashQuestion = false;

// Here a terminal is never created for one program alone.
ConsoleFacts osConsoleFacts() { return {0, false}; }

void osWaitForEnter() {}
