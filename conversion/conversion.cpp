#include "conversion/conversion.h"

#include "process/runtime.h"

const PieceLetter pieceLetters[5] = {
    {'K', 'R'}, {'Q', 'D'}, {'R', 'T'}, {'B', 'A'}, {'N', 'C'},
};
const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v1.0 - the Notavero authors";

namespace {

// The five rows spread over all bytes; 0 means "not a piece letter".
struct LetterTable {
    uint8_t italian[256];
};

constexpr LetterTable makeLetterTable()
{
    LetterTable table{};
    const PieceLetter rows[5] = {{'K', 'R'}, {'Q', 'D'}, {'R', 'T'}, {'B', 'A'}, {'N', 'C'}};
    for (const PieceLetter& row : rows) table.italian[row.english] = row.italian;
    return table;
}

constexpr LetterTable italianLetter = makeLetterTable();

const uint8_t byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

TextStream inputFile;
TextStream outputFile;
bool afterTag;
uint8_t currentChar;

// Whether only blanks, tabs or the file's leading byte-order mark stand
// before the current byte on its input line; a "[" there starts a tag line.
bool lineLeadIsBlank;
uint8_t byteOrderMarkSeen;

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
            // L4: character step.
            currentChar = readChar(inputFile);
            finishRead(inputFile);
            checkIo();
            uint8_t italian = italianLetter.italian[currentChar];
            if (italian != 0) {
                writeChar(0, outputFile, italian);
                finishWrite(outputFile);
                checkIo();
                lineLeadIsBlank = false;
                byteOrderMarkSeen = 3;
            } else if (currentChar == '[') {
                // L5: tag copy.
                bool tagLeadsLine = lineLeadIsBlank;
                lineLeadIsBlank = false;
                byteOrderMarkSeen = 3;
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
            } else {
                // L6: ordinary character.
                if (afterTag) {
                    endLine(outputFile);
                    checkIo();
                }
                writeChar(0, outputFile, currentChar);
                finishWrite(outputFile);
                checkIo();
                if (lineLeadIsBlank || byteOrderMarkSeen < 3) noteLeadByte(currentChar);
                if (atLineEnd(inputFile)) {
                    writeChar(0, outputFile, ' ');
                    finishWrite(outputFile);
                    checkIo();
                }
                afterTag = false;
            }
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
