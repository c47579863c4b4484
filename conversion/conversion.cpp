#include "conversion/conversion.h"

#include <cstring>

#include "process/runtime.h"

const PieceLetter pieceLetters[5] = {
    {'K', 'R'}, {'Q', 'D'}, {'R', 'T'}, {'B', 'A'}, {'N', 'C'},
};
const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v1.0 - the Notavero authors";

namespace {

// The five rows spread over all bytes: what each byte is written as, and
// what kind of byte it is. Tables in place of branches keep the loop free of
// hard-to-predict jumps.
enum ByteKind : uint8_t { OrdinaryByte, PieceByte, TagOpening };

struct LetterTable {
    uint8_t written[256];
    ByteKind kind[256];
};

constexpr LetterTable makeLetterTable()
{
    LetterTable table{};
    for (int byte = 0; byte < 256; byte++) {
        table.written[byte] = static_cast<uint8_t>(byte);
        table.kind[byte] = OrdinaryByte;
    }
    const PieceLetter rows[5] = {{'K', 'R'}, {'Q', 'D'}, {'R', 'T'}, {'B', 'A'}, {'N', 'C'}};
    for (const PieceLetter& row : rows) {
        table.written[row.english] = row.italian;
        table.kind[row.english] = PieceByte;
    }
    table.kind['['] = TagOpening;
    return table;
}

constexpr LetterTable letterTable = makeLetterTable();

const uint8_t byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

TextStream inputFile;
TextStream outputFile;
bool afterTag;
uint8_t currentChar;

// Whether only blanks, tabs or the file's leading byte-order mark stand
// before the current byte on its input line; a "[" there starts a tag line.
bool lineLeadIsBlank;
uint8_t byteOrderMarkSeen;

// Piece letters end the lead like any other byte that is not a blank.
void noteLeadByte(uint8_t byte)
{
    if (byteOrderMarkSeen < 3 && byte == byteOrderMark[byteOrderMarkSeen]) {
        byteOrderMarkSeen++;
        return;
    }
    byteOrderMarkSeen = 3;
    lineLeadIsBlank = byte == ' ' || byte == '\t';
}

void startLine()
{
    lineLeadIsBlank = true;
    byteOrderMarkSeen = 3;
}

bool isLineEnd(uint8_t byte) { return byte == 13 || byte == 10; }

int32_t runLength(int32_t available, int32_t room) { return available < room ? available : room; }

constexpr uint64_t everyByte = 0x0101010101010101ULL;

// The high bit of each byte of word that equals byte. A borrow can mark a
// byte above a true match too, so only the lowest mark is exact.
uint64_t bytesEqual(uint64_t word, uint8_t byte)
{
    uint64_t x = word ^ (everyByte * byte);
    return (x - everyByte) & ~x & (everyByte << 7);
}

// The index of the first byte in [from, limit) that is CR, LF or "[", or
// of the first "]" when closing is set; limit when there is none. Eight
// bytes a step; the buffer is little-endian on every platform we build for.
int32_t findStop(const uint8_t* bytes, int32_t from, int32_t limit, bool closing)
{
    int32_t at = from;
    for (; at + 8 <= limit; at += 8) {
        uint64_t word;
        memcpy(&word, bytes + at, 8);
        uint64_t marks = closing ? bytesEqual(word, ']')
                                 : bytesEqual(word, 13) | bytesEqual(word, 10) | bytesEqual(word, '[');
        if (marks != 0) return at + __builtin_ctzll(marks) / 8;
    }
    for (; at < limit; at++) {
        uint8_t byte = bytes[at];
        if (closing ? byte == ']' : isLineEnd(byte) || byte == '[') break;
    }
    return at;
}

void moveRun(const uint8_t* in, int32_t count, bool translate)
{
    uint8_t* out = outputCursor(outputFile);
    if (translate) {
        for (int32_t i = 0; i < count; i++) out[i] = letterTable.written[in[i]];
    } else {
        memcpy(out, in, static_cast<size_t>(count));
    }
    currentChar = in[count - 1];
    advanceStream(inputFile, count);
    advanceStream(outputFile, count);
}

// The middle of a movetext line, with afterTag false and the line's lead
// behind: a byte is translated and nothing else happens unless it is "[" or
// the last byte before a line end. Stops short of the buffers' edges, so
// nothing here can fail or need a check.
void translateLineMiddle()
{
    // The byte after each one must be buffered too, to rule out a line end.
    int32_t count = runLength(bufferedInput(inputFile) - 1, outputRoom(outputFile));
    const uint8_t* in = inputCursor(inputFile);
    if (count <= 0 || in[0] == '[') return;
    int32_t stop = findStop(in, 1, count + 1, false);
    // A byte before a line end gets its blank in the single steps.
    int32_t done = stop <= count && in[stop] != '[' ? stop - 1 : stop;
    if (done > count) done = count;
    if (done > 0) moveRun(in, done, true);
}

// Inside a tag, up to its "]": every byte is copied as it is.
void copyTagMiddle()
{
    int32_t count = runLength(bufferedInput(inputFile), outputRoom(outputFile));
    const uint8_t* in = inputCursor(inputFile);
    int32_t done = findStop(in, 0, count, true);
    if (done > 0) moveRun(in, done, false);
}

} // namespace

void runConversion()
{
    startModules();
    bindName(inputFile, "Partite.pgn");
    bindName(outputFile, "Notavero.txt");
    openForWriting(outputFile);
    checkIo();
    openForReading(inputFile);
    checkIo();
    afterTag = false;
    lineLeadIsBlank = true;
    byteOrderMarkSeen = 0;

    const char* const banner[3] = {bannerRule, bannerTitle, bannerRule};
    for (const char* line : banner) {
        writeText(0, outputFile, line);
        endLine(outputFile);
        checkIo();
    }

    for (;;) {
        // L1: file test.
        bool fileEnded = atFileEnd(inputFile);
        checkIo();
        if (fileEnded) break;
        // L2: line test; L3: one line end, whichever form it takes.
        while (!atLineEnd(inputFile)) {
            if (!afterTag && !lineLeadIsBlank) translateLineMiddle();
            // L4: character step.
            uint8_t byte = readChar(inputFile);
            currentChar = byte;
            finishRead(inputFile);
            checkIo();
            ByteKind kind = letterTable.kind[byte];
            if (kind == TagOpening) [[unlikely]] {
                // L5: tag copy.
                bool tagLeadsLine = lineLeadIsBlank;
                lineLeadIsBlank = false;
                if (!afterTag) {
                    endLine(outputFile);
                    checkIo();
                    endLine(outputFile);
                    checkIo();
                }
                bool unfinished = false;
                bool firstByte = true;
                do {
                    writeChar(0, outputFile, currentChar);
                    finishWrite(outputFile);
                    checkIo();
                    if (!firstByte) copyTagMiddle();
                    // A real byte 26 is data; the end of the data ends the copy.
                    unfinished = atFileEnd(inputFile) && atLineEnd(inputFile);
                    checkIo();
                    if (unfinished) break;
                    currentChar = readChar(inputFile);
                    finishRead(inputFile);
                    checkIo();
                    // "[%" opens a note such as [%clk 0:03:00], never a tag.
                    if (firstByte && currentChar == '%') tagLeadsLine = false;
                    firstByte = false;
                } while (currentChar != ']');
                if (unfinished) break;
                afterTag = true;
                writeChar(0, outputFile, ']');
                endLine(outputFile);
                checkIo();
                // A note inside movetext keeps the rest of its line.
                if (tagLeadsLine || atLineEnd(inputFile)) {
                    skipLine(inputFile);
                    checkIo();
                    startLine();
                }
                continue;
            }
            // L4 for a piece letter, L6 for any other byte. A piece letter
            // leaves afterTag alone and gets no blank at the end of its line.
            bool isPiece = kind == PieceByte;
            if (afterTag && !isPiece) {
                endLine(outputFile);
                checkIo();
            }
            writeChar(0, outputFile, letterTable.written[byte]);
            finishWrite(outputFile);
            checkIo();
            if (lineLeadIsBlank) noteLeadByte(byte);
            if (atLineEnd(inputFile) && !isPiece) {
                writeChar(0, outputFile, ' ');
                finishWrite(outputFile);
                checkIo();
            }
            afterTag = afterTag && isPiece;
        }
        skipLine(inputFile);
        checkIo();
        startLine();
    }

    closeStream(inputFile);
    checkIo();
    closeStream(outputFile);
    checkIo();
    endProgram();
}
