// Test helper: holds a file open without sharing, as another program would,
// until its standard input ends (or for the given number of seconds).
// Usage: hold_file FILE [SECONDS]
// Prints "holding" once the file is held; exits 1 if it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: hold_file FILE [SECONDS]\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    if (argc > 2) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    } else {
        char buffer[64];
        DWORD count;
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {}
    }
    CloseHandle(file);
    return 0;
}
