#include "conversion/conversion.h"

#include "process/runtime.h"
#include "streams/text_run.h"

const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v1.0 - the Notavero authors";

namespace {

// What each movetext byte is written as, and where a run of movetext stops:
// at a line end, which adds a blank, and at a "[".
constexpr ByteRunTable movetextRun = [] {
    ByteRunTable table{};
    for (int byte = 0; byte < 256; byte++) table.written[byte] = static_cast<uint8_t>(byte);
    for (const PieceLetter& row : pieceLetters) table.written[row.english] = row.italian;
    table.stops[0] = 13;
    table.stops[1] = 10;
    table.stops[2] = '[';
    return table;
}();

enum ByteKind : uint8_t { OrdinaryByte, PieceByte, TagOpening };

struct ByteKinds {
    ByteKind of[256];
};

constexpr ByteKinds byteKinds = [] {
    ByteKinds kinds{}; // every other byte is ordinary
    for (const PieceLetter& row : pieceLetters) kinds.of[row.english] = PieceByte;
    kinds.of['['] = TagOpening;
    return kinds;
}();

// Inside a tag every byte is copied as it is, up to its "]".
constexpr ByteRunTable tagRun = [] {
    ByteRunTable table{};
    for (int byte = 0; byte < 256; byte++) table.written[byte] = static_cast<uint8_t>(byte);
    table.stops[0] = table.stops[1] = table.stops[2] = ']';
    return table;
}();

// Whether only blanks and tabs stand before the current byte on its input
// line, and on the first line the file's byte-order mark: a "[" there opens
// a tag line, whose rest is dropped.
struct LineLead {
    bool blank;          // no other byte yet; still true inside the mark
    uint8_t markMatched; // bytes of the mark seen at the start of the file; 3 once past it
};

const uint8_t byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

void startFile(LineLead& lead) { lead = {true, 0}; }
void startLine(LineLead& lead) { lead = {true, 3}; }

// Only the whole mark leaves the lead blank; a part of it ends the lead.
bool leadIsBlank(const LineLead& lead)
{
    return lead.blank && (lead.markMatched == 0 || lead.markMatched == 3);
}

void noteLeadByte(LineLead& lead, uint8_t byte)
{
    if (lead.markMatched < 3 && byte == byteOrderMark[lead.markMatched]) {
        lead.markMatched++;
        return;
    }
    lead.blank = leadIsBlank(lead) && (byte == ' ' || byte == '\t');
    lead.markMatched = 3;
}

TextStream inputFile;
TextStream outputFile;
bool afterTag; // a tag line was the last thing written; the next ordinary byte starts a line
LineLead lineLead;

// From a "[" just read to its "]", then the line end. False when the data
// ends inside the tag: what was copied stays, and nothing closes it.
bool copyTag()
{
    // "[%" opens a note such as [%clk 0:03:00], never a tag line.
    bool opensTagLine = leadIsBlank(lineLead);
    lineLead.blank = false;
    if (!afterTag) {
        endLine(outputFile);
        checkIo();
        endLine(outputFile);
        checkIo();
    }
    uint8_t byte = '[';
    bool firstByte = true;
    do {
        writeChar(0, outputFile, byte);
        finishWrite(outputFile);
        checkIo();
        uint8_t lastMoved;
        if (!firstByte) moveRun(inputFile, outputFile, tagRun, lastMoved);
        // A real byte 26 is data; only the end of the data ends the copy.
        bool dataEnded = atFileEnd(inputFile) && atLineEnd(inputFile);
        checkIo();
        if (dataEnded) return false;
        byte = readChar(inputFile);
        finishRead(inputFile);
        checkIo();
        if (firstByte && byte == '%') opensTagLine = false;
        firstByte = false;
    } while (byte != ']');
    afterTag = true;
    writeChar(0, outputFile, ']');
    endLine(outputFile);
    checkIo();
    // A note inside movetext keeps the rest of its line.
    if (opensTagLine || atLineEnd(inputFile)) {
        skipLine(inputFile);
        checkIo();
        startLine(lineLead);
    }
    return true;
}

// The blank that ends each movetext line of the game file in the joined
// line, unless its last byte is a piece letter. Gives whether the line ends.
bool endMovetextLine(uint8_t lastByte)
{
    bool lineEnds = atLineEnd(inputFile);
    if (lineEnds && byteKinds.of[lastByte] != PieceByte) {
        writeChar(0, outputFile, ' ');
        finishWrite(outputFile);
        checkIo();
    }
    return lineEnds;
}

// A movetext byte. A piece letter leaves afterTag as it is.
void convertByte(uint8_t byte)
{
    bool isPiece = byteKinds.of[byte] == PieceByte;
    if (afterTag && !isPiece) {
        endLine(outputFile);
        checkIo();
    }
    writeChar(0, outputFile, movetextRun.written[byte]);
    finishWrite(outputFile);
    checkIo();
    if (lineLead.blank) noteLeadByte(lineLead, byte);
    endMovetextLine(byte);
    afterTag = afterTag && isPiece;
}

// One line end of any form: CR LF, LF or CR.
void endInputLine()
{
    skipLine(inputFile);
    checkIo();
    startLine(lineLead);
}

// The bytes of one input line, up to its line end or the end of the data
// inside a tag.
void convertLine()
{
    while (!atLineEnd(inputFile)) {
        // In the middle of a line only a "[" and the line end start or end
        // anything. A run stops in front of them or at the end of a buffer,
        // and the byte after it is left to readChar.
        uint8_t lastMoved;
        if (!afterTag && !lineLead.blank && moveRun(inputFile, outputFile, movetextRun, lastMoved) > 0 &&
            endMovetextLine(lastMoved))
            return;
        uint8_t byte = readChar(inputFile);
        finishRead(inputFile);
        checkIo();
        if (byteKinds.of[byte] != TagOpening) {
            convertByte(byte);
        } else if (!copyTag()) {
            return;
        }
    }
}

void writeBanner()
{
    const char* const banner[3] = {bannerRule, bannerTitle, bannerRule};
    for (const char* line : banner) {
        writeText(0, outputFile, line);
        endLine(outputFile);
        checkIo();
    }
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
    startFile(lineLead);
    writeBanner();
    for (;;) {
        bool fileEnded = atFileEnd(inputFile);
        checkIo();
        if (fileEnded) break;
        convertLine();
        endInputLine();
    }
    closeStream(inputFile);
    checkIo();
    closeStream(outputFile);
    checkIo();
    endProgram();
}
