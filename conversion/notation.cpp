#include "conversion/notation.h"

#include <cstring>

Notation notation = defaultNotation;

namespace {

// The piece letters of each language, K Q R B N, as the chess books and
// federations of the language print them; gathered in the table "Piece
// names in various languages" of the English Wikipedia's article
// "Algebraic notation (chess)". Spanish and Catalan share Italian's, the
// Scandinavian languages German's.
const LanguageLetters languages[] = {
    {"it", {"R", "D", "T", "A", "C"}},
    {"en", {"K", "Q", "R", "B", "N"}},
    {"es", {"R", "D", "T", "A", "C"}},
    {"ca", {"R", "D", "T", "A", "C"}},
    {"fr", {"R", "D", "T", "F", "C"}},
    {"pt", {"R", "D", "T", "B", "C"}},
    {"ro", {"R", "D", "T", "N", "C"}},
    {"de", {"K", "D", "T", "L", "S"}},
    {"da", {"K", "D", "T", "L", "S"}},
    {"no", {"K", "D", "T", "L", "S"}},
    {"sv", {"K", "D", "T", "L", "S"}},
    {"nl", {"K", "D", "T", "L", "P"}},
    {"cs", {"K", "D", "V", "S", "J"}},
    {"sk", {"K", "D", "V", "S", "J"}},
    {"pl", {"K", "H", "W", "G", "S"}},
    {"hu", {"K", "V", "B", "F", "H"}},
    {"fi", {"K", "D", "T", "L", "R"}},
    {"is", {"K", "D", "H", "B", "R"}},
    {"et", {"K", "L", "V", "O", "R"}},
    // Кр Ф Л С К
    {"ru", {"\xD0\x9A\xD1\x80", "\xD0\xA4", "\xD0\x9B", "\xD0\xA1", "\xD0\x9A"}},
};

// ♔ ♕ ♖ ♗ ♘, U+2654 to U+2658.
const LanguageLetters figurineRow = {
    "", {"\xE2\x99\x94", "\xE2\x99\x95", "\xE2\x99\x96", "\xE2\x99\x97", "\xE2\x99\x98"}};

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
        letters[place].length = static_cast<uint8_t>(strlen(row.letters[place]));
        memcpy(letters[place].bytes, row.letters[place], letters[place].length);
    }
}

bool readLetters(const char* text, WrittenLetter (&letters)[5])
{
    const char* at = text;
    for (int place = 0; place < 5; place++) {
        WrittenLetter letter = {};
        for (; *at != 0 && *at != ','; at++) {
            if (static_cast<uint8_t>(*at) < 0x20 || *at == 0x7F) return false;
            if (letter.length == sizeof letter.bytes) return false;
            letter.bytes[letter.length++] = static_cast<uint8_t>(*at);
        }
        if (letter.length == 0) return false;
        letters[place] = letter;
        // A comma follows each letter but the last; the last ends the text.
        if (place < 4 && *at++ != ',') return false;
    }
    return *at == 0;
}
