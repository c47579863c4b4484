// Test helper: holds a file open without sharing, as another program would,
// until its standard input ends (or for the given number of seconds); with
// --read, reads it shared with other readers, as a viewer would.
// Usage: hold_file [--read] FILE [SECONDS]
// Prints "holding" once the file is held; exits 1 if it cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    bool reading = argc > 1 && std::strcmp(argv[1], "--read") == 0;
    if (reading) {
        argv++;
        argc--;
    }
    if (argc < 2) {
        std::printf("usage: hold_file [--read] FILE [SECONDS]\n");
        return 2;
    }
    HANDLE file = reading ? CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)
                          : CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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
