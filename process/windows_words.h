// How a Windows program's command line, one string, splits into its words:
// the rules of the platform's C runtime, which every Windows program and
// Explorer's quoting of a dropped file follow. A template on the character
// type, so that it builds and is tested on every platform.
#pragma once
#include <cstdint>

// Splits line into words, the program's name first, each ended by a 0 in
// text, which needs room for the line and its final 0. Returns the count of
// words whose starts fit in at most.
template <typename Char>
int32_t splitWindowsWords(const Char* line, Char* text, Char** starts, int32_t most)
{
    auto isBlank = [](Char c) { return c == ' ' || c == '\t'; };
    int32_t count = 0;
    // The program's name: up to a blank, or between quotes; no escapes.
    if (*line != 0) {
        starts[count++] = text;
        bool quoted = false;
        while (*line != 0 && (quoted || !isBlank(*line))) {
            if (*line == '"') quoted = !quoted;
            else *text++ = *line;
            line++;
        }
        *text++ = 0;
    }
    for (;;) {
        while (isBlank(*line)) line++;
        if (*line == 0) break;
        if (count < most) starts[count++] = text;
        bool quoted = false;
        while (*line != 0 && (quoted || !isBlank(*line))) {
            int32_t backslashes = 0;
            while (*line == '\\') {
                backslashes++;
                line++;
            }
            if (*line == '"') {
                // Each pair of backslashes is one; an odd one makes the quote a letter.
                for (int32_t i = 0; i < backslashes / 2; i++) *text++ = '\\';
                if (backslashes % 2 == 1) {
                    *text++ = '"';
                } else if (quoted && line[1] == '"') {
                    *text++ = '"'; // "" inside quotes
                    line++;
                } else {
                    quoted = !quoted;
                }
                line++;
            } else {
                for (int32_t i = 0; i < backslashes; i++) *text++ = '\\';
                if (*line != 0 && (quoted || !isBlank(*line))) *text++ = *line++;
            }
        }
        *text++ = 0;
    }
    return count;
}
