// Splits a Windows command line, one string, into words by the C runtime's
// rules, which every Windows program and Explorer's quoting of a dropped
// file follow. Templated on the character type so that it builds and is
// tested on every platform.
#pragma once
#include <cstdint>

// Copies the words of line into text, the program's name first, each ended
// by a 0; text needs room for the line and its final 0. Stores at most most
// word starts and returns how many it stored.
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
                // Each pair of backslashes is one backslash; an odd one escapes the quote.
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
