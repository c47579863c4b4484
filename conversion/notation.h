// How the listing writes the moves: the game file's piece letters, the
// letters written for them, and what becomes of the "[%" notes.
#pragma once
#include <cstdint>

// A piece's letter as the listing writes it: UTF-8 text of 1 to 8 bytes.
struct WrittenLetter {
    uint8_t length;
    uint8_t bytes[8];
};

enum class NotesKept : uint8_t {
    Keep,   // a note stands on a line of its own, between empty lines
    Inline, // a note stays inside the moves' line
    Drop,   // a note is left out, with a blank beside it and a comment it leaves empty
};

struct Notation {
    uint8_t source[5];        // the game file's letters, one byte each
    WrittenLetter written[5]; // what the listing writes for each
    NotesKept notes;
};

// The piece letters of a language, by its two-letter code.
struct LanguageLetters {
    char code[3];
    const char* name;       // in English
    const char* letters[5]; // UTF-8, K Q R B N
};

// The piece letters of each language, K Q R B N, as the chess books and
// federations of the language print them; gathered in the table "Piece
// names in various languages" of the English Wikipedia's article
// "Algebraic notation (chess)". Spanish and Catalan share Italian's, the
// Scandinavian languages German's. The first row is the listing's default,
// the second the game files' (English); the help lists them in this order.
inline constexpr LanguageLetters languages[] = {
    {"it", "Italian", {"R", "D", "T", "A", "C"}},
    {"en", "English", {"K", "Q", "R", "B", "N"}},
    {"es", "Spanish", {"R", "D", "T", "A", "C"}},
    {"ca", "Catalan", {"R", "D", "T", "A", "C"}},
    {"fr", "French", {"R", "D", "T", "F", "C"}},
    {"pt", "Portuguese", {"R", "D", "T", "B", "C"}},
    {"ro", "Romanian", {"R", "D", "T", "N", "C"}},
    {"de", "German", {"K", "D", "T", "L", "S"}},
    {"da", "Danish", {"K", "D", "T", "L", "S"}},
    {"no", "Norwegian", {"K", "D", "T", "L", "S"}},
    {"sv", "Swedish", {"K", "D", "T", "L", "S"}},
    {"nl", "Dutch", {"K", "D", "T", "L", "P"}},
    {"cs", "Czech", {"K", "D", "V", "S", "J"}},
    {"sk", "Slovak", {"K", "D", "V", "S", "J"}},
    {"pl", "Polish", {"K", "H", "W", "G", "S"}},
    {"hu", "Hungarian", {"K", "V", "B", "F", "H"}},
    {"fi", "Finnish", {"K", "D", "T", "L", "R"}},
    {"is", "Icelandic", {"K", "D", "H", "B", "R"}},
    {"et", "Estonian", {"K", "L", "V", "O", "R"}},
    // Кр Ф Л С К
    {"ru", "Russian", {"\xD0\x9A\xD1\x80", "\xD0\xA4", "\xD0\x9B", "\xD0\xA1", "\xD0\x9A"}},
};
inline constexpr const LanguageLetters& listingDefault = languages[0];
inline constexpr const LanguageLetters& gameFileDefault = languages[1];

// A row's letters of one byte, in the order K Q R B N.
struct OneByteLetters {
    char of[5];
    constexpr char operator[](int place) const { return of[place]; }
};
constexpr OneByteLetters oneByteLetters(const LanguageLetters& row)
{
    OneByteLetters letters{};
    for (int place = 0; place < 5; place++) letters.of[place] = row.letters[place][0];
    return letters;
}

// The pieces' places, in the order K Q R B N.
inline constexpr OneByteLetters englishLetters = oneByteLetters(gameFileDefault);
inline constexpr OneByteLetters italianLetters = oneByteLetters(listingDefault);

inline constexpr Notation defaultNotation = [] {
    Notation chosen{};
    for (int place = 0; place < 5; place++) {
        chosen.source[place] = static_cast<uint8_t>(englishLetters[place]);
        chosen.written[place] = {1, {static_cast<uint8_t>(italianLetters[place])}};
    }
    chosen.notes = NotesKept::Keep;
    return chosen;
}();

// The notation of the next run; set before it starts.
extern Notation notation;

// Returns the language's row, or null if none has the code.
const LanguageLetters* findLanguage(const char* code);

// Reads five letters given as "K,Q,R,B,N" into letters. Returns false if
// there are not five, or one is empty, longer than 8 bytes or holds a
// control byte.
bool readLetters(const char* text, WrittenLetter (&letters)[5]);

// Returns the figurines' row: the white pieces' signs.
const LanguageLetters& figurines();

// Sets letters from a row.
void takeLetters(const LanguageLetters& row, WrittenLetter (&letters)[5]);
