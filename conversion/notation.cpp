/*
 * Holds the notation of a run, and turns a language's row or a text split at commas into five
 * letters, each a length and its bytes.
 */
#include "conversion/notation.h"

#include <cstring>

Notation notation = defaultNotation;

namespace {

// ♔ ♕ ♖ ♗ ♘, U+2654 to U+2658.
const LanguageLetters figurineRow = {
    "", "figurines", {"\xE2\x99\x94", "\xE2\x99\x95", "\xE2\x99\x96", "\xE2\x99\x97", "\xE2\x99\x98"}};

} // namespace

const LanguageLetters* findLanguage(const char* code)
{
    for (const LanguageLetters& row : languages)
        if (strcmp(row.code, code) == 0) return &row;
    return nullptr;
}

const LanguageLetters& figurines() { return figurineRow; }

void takeLetters(const LanguageLetters& row, WrittenLetter (&letters)[5])
{
    for (int place = 0; place < 5; place++) {
        letters[place] = {};
        // Each text of the row must fit a letter's 8 bytes; the Russian king's takes 4.
        letters[place].length = static_cast<uint8_t>(strlen(row.letters[place]));
        memcpy(letters[place].bytes, row.letters[place], letters[place].length);
    }
}

// Places are set as they are read, so a failure can leave letters partly changed: "K,Q,,B,N" sets
// two, then returns false.
bool readLetters(const char* text, WrittenLetter (&letters)[5])
{
    const char* at = text;
    for (int place = 0; place < 5; place++) {
        WrittenLetter letter = {};
        for (; *at != 0 && *at != ','; at++) {
            // Where char is signed, UTF-8 bytes above 127 are negative and without the cast would
            // count as control bytes.
            if (static_cast<uint8_t>(*at) < 0x20 || *at == 0x7F) return false;
            if (letter.length == sizeof letter.bytes) return false;
            letter.bytes[letter.length++] = static_cast<uint8_t>(*at);
        }
        if (letter.length == 0) return false;
        letters[place] = letter;
        // A comma follows each letter but the last; the last ends the text.
        if (place < 4 && *at++ != ',') return false;
    }
    // A sixth letter leaves its comma here, so the text is refused.
    return *at == 0;
}
