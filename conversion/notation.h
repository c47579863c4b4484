// How the listing writes the moves: the game file's piece letters, the
// letters written for them, and what becomes of the "[%" notes.
#pragma once
#include <cstdint>

// The pieces' places, in the order K Q R B N.
inline constexpr char englishLetters[5] = {'K', 'Q', 'R', 'B', 'N'};
inline constexpr char italianLetters[5] = {'R', 'D', 'T', 'A', 'C'};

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

inline constexpr Notation defaultNotation = {
    {'K', 'Q', 'R', 'B', 'N'},
    {{1, {'R'}}, {1, {'D'}}, {1, {'T'}}, {1, {'A'}}, {1, {'C'}}},
    NotesKept::Keep,
};

// The notation of the next run; set before it starts.
extern Notation notation;

// The piece letters of a language, by its two-letter code.
struct LanguageLetters {
    char code[3];
    const char* letters[5]; // UTF-8, K Q R B N
};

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
