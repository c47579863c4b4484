#include "conversion/conversion.h"

#include <cstring>

#include "process/runtime.h"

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
    for (const PieceLetter& row : pieceLetters) {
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

// The index of the first "]" in [from, limit), or limit. Eight bytes a
// step; the buffer is little-endian on every platform we build for.
int32_t findClosingBracket(const uint8_t* bytes, int32_t from, int32_t limit)
{
    int32_t at = from;
    for (; at + 8 <= limit; at += 8) {
        uint64_t word;
        memcpy(&word, bytes + at, 8);
        uint64_t marks = bytesEqual(word, ']');
        if (marks != 0) return at + __builtin_ctzll(marks) / 8;
    }
    while (at < limit && bytes[at] != ']') at++;
    return at;
}

// Runs of the conversion that lie inside both buffers are done here without
// the single steps: within the buffers no operation reaches the operating
// system, so no check can fail, and what is written is the same. Each run
// writes at most the output room, so writeChar's write-outs fall where they
// would; it leaves the last buffered byte to the single steps, so a refill
// comes at the same operation too.

bool endsRun(uint8_t byte) { return isLineEnd(byte) || byte == '['; }

// Eight bytes through the table, without a branch: piece letters fall at
// random, and a mispredicted jump costs more than the lookups.
void translateWord(const uint8_t* in, uint8_t* out)
{
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) out[k] = letterTable.written[in[k]];
}

// Translates up to the first CR, LF or "[" before limit and gives its index,
// or limit. Eight bytes a step while none is in sight.
int32_t translateToStop(const uint8_t* in, uint8_t* out, int32_t limit)
{
    int32_t at = 0;
    for (; at + 8 <= limit; at += 8) {
        uint64_t word;
        memcpy(&word, in + at, 8);
        uint64_t marks = bytesEqual(word, 13) | bytesEqual(word, 10) | bytesEqual(word, '[');
        // Bytes past the stop are written too, inside the room, and never counted.
        translateWord(in + at, out + at);
        if (marks != 0) return at + __builtin_ctzll(marks) / 8;
    }
    for (; at < limit && !endsRun(in[at]); at++) out[at] = letterTable.written[in[at]];
    return at;
}

void advanceRun(int32_t read, int32_t written)
{
    currentChar = inputCursor(inputFile)[read - 1];
    advanceStream(inputFile, read);
    advanceStream(outputFile, written);
}

void put(uint8_t*& out, const char* text, int32_t length)
{
    memcpy(out, text, static_cast<size_t>(length));
    out += length;
}

// A note in the middle of a line, "[" next: the two line ends, the note as a
// line, and the ordinary byte after it on a line of its own. False when the
// single steps must do it: "]" or the bytes after it not buffered, a line
// end, piece letter or "[" right after it, or too little room.
enum NoteResult { NoteLeftToSteps, NoteCopied, NoteEndsLine };

NoteResult copyNoteWithinBuffers()
{
    int32_t available = bufferedInput(inputFile);
    const uint8_t* in = inputCursor(inputFile);
    int32_t close = findClosingBracket(in, 1, available);
    int32_t after = close + 1;
    if (after + 1 >= available || letterTable.kind[in[after]] != OrdinaryByte || isLineEnd(in[after]))
        return NoteLeftToSteps;
    bool lastOfLine = isLineEnd(in[after + 1]);
    int32_t written = 4 + after + 4 + 1 + (lastOfLine ? 1 : 0);
    if (written > outputRoom(outputFile)) return NoteLeftToSteps;
    uint8_t* out = outputCursor(outputFile);
    put(out, "\r\n\r\n", 4);
    put(out, reinterpret_cast<const char*>(in), after);
    put(out, "\r\n\r\n", 4);
    *out++ = in[after];
    if (lastOfLine) *out = ' ';
    advanceRun(after + 1, written);
    return lastOfLine ? NoteEndsLine : NoteCopied;
}

// Whether the byte at "at", if buffered, ends a line's lead at once: no
// blank, tab, line end or byte 26, and no "[" unless it opens a note. Such a line runs from
// its first byte like the middle of one.
bool endsLeadAtOnce(const uint8_t* in, int32_t at, int32_t available)
{
    if (at >= available) return false;
    uint8_t byte = in[at];
    if (byte == '[') return at + 1 < available && in[at + 1] == '%';
    return byte != ' ' && byte != '\t' && byte != 26 && !isLineEnd(byte);
}

// The line end next in the input, when the line after it starts plainly:
// it is consumed as the end-of-line step and the file test would, and true
// is given. False leaves it to the single steps.
bool takeLineEnd()
{
    int32_t available = bufferedInput(inputFile);
    // A CR may pair with an LF of the next buffer load; leave that to skipLine.
    if (available < 3) return false;
    const uint8_t* in = inputCursor(inputFile);
    int32_t length = in[0] == 13 && in[1] == 10 ? 2 : 1;
    if (length + 1 >= available || !endsLeadAtOnce(in, length, available)) return false;
    advanceStream(inputFile, length);
    lineLeadIsBlank = false;
    byteOrderMarkSeen = 3;
    return true;
}

// The middle of a movetext line, with afterTag false, next byte no line end.
// True when a line end is next.
bool convertWithinBuffers()
{
    if (lineLeadIsBlank && byteOrderMarkSeen == 3 &&
        endsLeadAtOnce(inputCursor(inputFile), 0, bufferedInput(inputFile)))
        lineLeadIsBlank = false;
    while (!afterTag && !lineLeadIsBlank) {
        // The byte after each one must be buffered, to rule out a line end;
        // one byte of room stays for the blank at the end of the line.
        int32_t limit = runLength(bufferedInput(inputFile) - 1, outputRoom(outputFile) - 1);
        if (limit <= 0) return false;
        const uint8_t* in = inputCursor(inputFile);
        uint8_t* out = outputCursor(outputFile);
        int32_t stop = translateToStop(in, out, limit);
        if (stop == limit && !endsRun(in[limit])) {
            advanceRun(limit, limit);
            return false;
        }
        if (isLineEnd(in[stop])) {
            if (stop == 0) return true;
            // A piece letter at the end of its line gets no blank.
            bool blank = letterTable.kind[in[stop - 1]] != PieceByte;
            if (blank) out[stop] = ' ';
            advanceRun(stop, stop + (blank ? 1 : 0));
            if (!takeLineEnd()) return true;
            continue;
        }
        if (stop > 0) advanceRun(stop, stop);
        switch (copyNoteWithinBuffers()) {
        case NoteLeftToSteps: return false;
        case NoteEndsLine:
            if (!takeLineEnd()) return true;
            break;
        case NoteCopied: break;
        }
    }
    return false;
}

// Inside a tag, up to its "]": every byte is copied as it is.
void copyTagMiddle()
{
    int32_t count = runLength(bufferedInput(inputFile), outputRoom(outputFile));
    const uint8_t* in = inputCursor(inputFile);
    int32_t done = findClosingBracket(in, 0, count);
    if (done == 0) return;
    memcpy(outputCursor(outputFile), in, static_cast<size_t>(done));
    advanceRun(done, done);
}

} // namespace

void runConversion()
{
    startModules();
    bindName(inputFile, "Partite.pgn");
    bindName(outputFile, "Notavero.txt");
    osProtectFromWriting(inputFile.fileName);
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
        // The file test.
        bool fileEnded = atFileEnd(inputFile);
        checkIo();
        if (fileEnded) break;
        // The line test; at a line end, one line end is consumed, whichever
        // form it takes.
        while (!atLineEnd(inputFile)) {
            if (convertWithinBuffers()) continue;
            // The character step.
            uint8_t byte = readChar(inputFile);
            currentChar = byte;
            finishRead(inputFile);
            checkIo();
            ByteKind kind = letterTable.kind[byte];
            if (kind == TagOpening) [[unlikely]] {
                // The tag copy.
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
            // A piece letter, or an ordinary byte. A piece letter leaves
            // afterTag alone and gets no blank at the end of its line.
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
