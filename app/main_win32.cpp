// Windows starts the process here, not in the C runtime's start-up: that one
// runs main inside a frame-based exception handler of its own, which takes
// some processor faults (and resumes at the faulting instruction) before
// the fault filter sees them. Nothing here needs the runtime's start-up.
#include <windows.h>

#include "conversion/command.h"
#include "process/process_os.h"
#include "process/windows_words.h"

extern "C" [[noreturn]] void processStart() asm("processStart");

namespace {

// The longest command line Windows passes, in UTF-16 units.
constexpr int32_t longestCommandLine = 32767;
constexpr int32_t mostWords = longestCommandLine / 2 + 1;

// Split, each word gains a 0: room for the line and one 0 a word.
wchar_t wideText[longestCommandLine + mostWords + 1];
wchar_t* wideWords[mostWords];
// A UTF-16 unit takes at most three bytes in UTF-8.
char wordText[3 * (longestCommandLine + mostWords) + 1];
char* words[mostWords];

// The command line's words in UTF-8, the form the streams' names take, so
// that any name the user's file system holds can be given. Returns their
// count, the program's name first.
int32_t commandLineWords()
{
    int32_t count = splitWindowsWords(GetCommandLineW(), wideText, wideWords, mostWords);
    char* text = wordText;
    int32_t room = sizeof wordText;
    for (int32_t i = 0; i < count; i++) {
        words[i] = text;
        int32_t length = WideCharToMultiByte(CP_UTF8, 0, wideWords[i], -1, text, room, nullptr, nullptr);
        if (length <= 0) {
            *text = 0;
            length = 1;
        }
        text += length;
        room -= length;
    }
    return count;
}

} // namespace

// The loader may leave the stack 4-aligned on i686.
[[gnu::force_align_arg_pointer]] void processStart()
{
    int32_t count = commandLineWords();
    int32_t arguments = count > 0 ? count - 1 : 0;
    programEntry(prepareRun(parseCommandLine(arguments, words + 1, osTakesSlashQuestion)));
}
