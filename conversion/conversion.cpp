#include "conversion/conversion.h"

#include "process/runtime.h"
#include "streams/text_run.h"

const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v1.0 - the Notavero authors";

namespace {

// What each movetext byte is written as, and where a run of movetext stops:
// at a line end, which adds a blank, and at a "[".
constexpr ByteRun movetextRun = {
    {13, 10, '['},
    5,
    {pieceLetters[0].english, pieceLetters[1].english, pieceLetters[2].english,
     pieceLetters[3].english, pieceLetters[4].english},
    {pieceLetters[0].italian, pieceLetters[1].italian, pieceLetters[2].italian,
     pieceLetters[3].italian, pieceLetters[4].italian},
};

// Inside a tag every byte is copied as it is, up to its "]".
constexpr ByteRun tagRun = {{']', ']', ']'}, 0, {}, {}};

enum ByteKind : uint8_t { OrdinaryByte, PieceByte, TagOpening };

struct ByteKinds {
    ByteKind of[256];
    uint8_t written[256];
};

constexpr ByteKinds byteKinds = [] {
    ByteKinds kinds{}; // every other byte is ordinary
    for (int byte = 0; byte < 256; byte++) kinds.written[byte] = static_cast<uint8_t>(byte);
    for (const PieceLetter& row : pieceLetters) {
        kinds.of[row.english] = PieceByte;
        kinds.written[row.english] = row.italian;
    }
    kinds.of['['] = TagOpening;
    return kinds;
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

// Where the conversion stands between two steps.
enum class Point : uint8_t {
    FileTest,   // before a line: does the data end here?
    LineTest,   // inside a line, or at its end
    TagByte,    // inside a tag, after writing a byte of it
    RestOfLine, // dropping what is left of the input line, then afterLine
    Done,
};

// All the conversion's state.
struct Conversion {
    Point at;
    Point afterLine;
    bool afterTag;     // a tag line was the last thing written; the next ordinary byte starts a line
    bool tagLine;      // the open tag stood first on its line: its line's rest is dropped
    bool firstTagByte; // the open tag has only its "[" so far
    LineLead lead;
};

TextStream inputFile;
TextStream outputFile;

// The conversion's statements on its two streams, each followed by its
// check in the steps below.
struct StreamSteps {
    static constexpr bool checked = true;
    uint8_t readChar() { return ::readChar(inputFile); }
    bool atLineEnd() { return ::atLineEnd(inputFile); }
    bool atFileEnd() { return ::atFileEnd(inputFile); }
    bool skipLine()
    {
        ::skipLine(inputFile);
        return true;
    }
    void finishRead() { ::finishRead(inputFile); }
    void writeChar(uint8_t byte) { ::writeChar(0, outputFile, byte); }
    void endLine() { ::endLine(outputFile); }
    void finishWrite() { ::finishWrite(outputFile); }
    template <const ByteRun&> int32_t moveRun(uint8_t&) { return 0; }
};

// The most one step writes besides its run.
constexpr int32_t stepMostWritten = 5;

// The same statements on a window on both buffers, where they cannot fail.
// A step starts only while the window holds a byte to take with one in view
// after it, and room for stepMostWritten; a run leaves that much. Near the
// window's edges (exact) each statement first looks whether the stream would
// refill or write out there; if so the step is given up, and the streams
// take it.
template <bool exact> struct WindowSteps {
    static constexpr bool checked = false;
    TextWindow window;
    bool overrun = false;
    bool roomForAStep() const { return takeRoom(window) > 0 && writeRoom(window) >= stepMostWritten; }
    // A look at the next byte, or taking it, stays within the buffered bytes.
    bool mayLook()
    {
        if (exact && takeRoom(window) < 0) overrun = true;
        return !overrun;
    }
    bool mayWrite()
    {
        if (exact && writeRoom(window) <= 0) overrun = true;
        return !overrun;
    }
    uint8_t readChar() { return mayLook() ? ::readChar(window) : 0; }
    bool atLineEnd() { return mayLook() ? ::atLineEnd(window) : true; }
    bool atFileEnd() { return mayLook() ? ::atFileEnd(window) : true; }
    bool skipLine()
    {
        // A skip that cannot take a byte would go nowhere.
        if (exact && takeRoom(window) <= 0) overrun = true;
        return !overrun && ::skipLine(window);
    }
    void finishRead() {}
    void writeChar(uint8_t byte)
    {
        if (mayWrite()) ::writeChar(window, byte);
    }
    void endLine()
    {
        if (mayWrite()) ::endLine(window);
    }
    void finishWrite() {}
    template <const ByteRun& run> int32_t moveRun(uint8_t& lastMoved)
    {
        int32_t limit = std::min(takeRoom(window) - 1, writeRoom(window) - stepMostWritten);
        return ::moveRun<run>(window, limit, lastMoved);
    }
};

#define ALWAYS_INLINE [[gnu::always_inline]] inline

// Drops the rest of the input line, its line end included, and goes on at
// next.
template <class Io> ALWAYS_INLINE void skipRestOfLine(Io& io, Conversion& c, Point next)
{
    c.at = Point::RestOfLine;
    c.afterLine = next;
    if (!io.skipLine()) return; // the window ended first; the stream takes the rest
    if (Io::checked) checkIo();
    startLine(c.lead);
    c.at = next;
}

// The blank that ends each movetext line of the game file in the joined
// line, unless its last byte is a piece letter. Gives whether the line ends.
template <class Io> ALWAYS_INLINE bool endMovetextLine(Io& io, uint8_t lastByte)
{
    bool lineEnds = io.atLineEnd();
    if (lineEnds && byteKinds.of[lastByte] != PieceByte) {
        io.writeChar(' ');
        io.finishWrite();
        if (Io::checked) checkIo();
    }
    return lineEnds;
}

// A movetext byte. A piece letter leaves afterTag as it is.
template <class Io> ALWAYS_INLINE void convertByte(Io& io, Conversion& c, uint8_t byte)
{
    bool isPiece = byteKinds.of[byte] == PieceByte;
    if (c.afterTag && !isPiece) {
        io.endLine();
        if (Io::checked) checkIo();
    }
    io.writeChar(byteKinds.written[byte]);
    io.finishWrite();
    if (Io::checked) checkIo();
    if (c.lead.blank) noteLeadByte(c.lead, byte);
    endMovetextLine(io, byte);
    c.afterTag = c.afterTag && isPiece;
}

// A "[" just read: the tag is copied from it to its "]".
template <class Io> ALWAYS_INLINE void openTag(Io& io, Conversion& c)
{
    // "[%" opens a note such as [%clk 0:03:00], never a tag line.
    c.tagLine = leadIsBlank(c.lead);
    c.lead.blank = false;
    if (!c.afterTag) {
        io.endLine();
        if (Io::checked) checkIo();
        io.endLine();
        if (Io::checked) checkIo();
    }
    io.writeChar('[');
    io.finishWrite();
    if (Io::checked) checkIo();
    c.firstTagByte = true;
    c.at = Point::TagByte;
}

// Inside a line: up to its line end, one byte or one run and the byte after it.
template <class Io> ALWAYS_INLINE void lineStep(Io& io, Conversion& c)
{
    if (io.atLineEnd()) {
        skipRestOfLine(io, c, Point::FileTest);
        return;
    }
    // In the middle of a line only a "[" and the line end start or end
    // anything. A run stops in front of them, and the byte after it is
    // read on its own.
    uint8_t lastMoved;
    if (!c.afterTag && !c.lead.blank && io.template moveRun<movetextRun>(lastMoved) > 0 &&
        endMovetextLine(io, lastMoved)) {
        skipRestOfLine(io, c, Point::FileTest);
        return;
    }
    uint8_t byte = io.readChar();
    io.finishRead();
    if (Io::checked) checkIo();
    if (byteKinds.of[byte] != TagOpening) {
        convertByte(io, c, byte);
    } else {
        openTag(io, c);
    }
}

// Inside a tag: the next byte, or a run and the byte after it. A real byte
// 26 is data; only the end of the data ends the copy, and what was copied
// stays, with nothing to close it.
template <class Io> ALWAYS_INLINE void tagStep(Io& io, Conversion& c)
{
    uint8_t lastMoved;
    if (!c.firstTagByte) io.template moveRun<tagRun>(lastMoved);
    bool dataEnded = io.atFileEnd() && io.atLineEnd();
    if (Io::checked) checkIo();
    if (dataEnded) {
        skipRestOfLine(io, c, Point::FileTest);
        return;
    }
    uint8_t byte = io.readChar();
    io.finishRead();
    if (Io::checked) checkIo();
    if (c.firstTagByte && byte == '%') c.tagLine = false;
    c.firstTagByte = false;
    if (byte != ']') {
        io.writeChar(byte);
        io.finishWrite();
        if (Io::checked) checkIo();
        return;
    }
    c.afterTag = true;
    io.writeChar(']');
    io.endLine();
    if (Io::checked) checkIo();
    // A note inside movetext keeps the rest of its line.
    c.at = Point::LineTest;
    if (c.tagLine || io.atLineEnd()) skipRestOfLine(io, c, Point::LineTest);
}

template <class Io> ALWAYS_INLINE void fileStep(Io& io, Conversion& c)
{
    bool fileEnded = io.atFileEnd();
    if (Io::checked) checkIo();
    c.at = fileEnded ? Point::Done : Point::LineTest;
}

// One step of the conversion, from where it stands.
template <class Io> ALWAYS_INLINE void step(Io& io, Conversion& c)
{
    switch (c.at) {
    case Point::FileTest: fileStep(io, c); break;
    case Point::LineTest: lineStep(io, c); break;
    case Point::TagByte: tagStep(io, c); break;
    case Point::RestOfLine: skipRestOfLine(io, c, c.afterLine); break;
    case Point::Done: break;
    }
}

// Steps near a window's edges, up to the first that would reach past it.
[[gnu::noinline]] void stepToTheEdge(TextWindow& window, Conversion& state)
{
    WindowSteps<true> io;
    io.window = window;
    Conversion c = state;
    while (c.at != Point::Done) {
        Conversion before = c;
        TextWindow start = io.window;
        step(io, c);
        if (io.overrun) {
            c = before;
            io.window = start;
            break;
        }
    }
    window = io.window;
    state = c;
}

// Steps on a window while it has room for them, then up to its edges. The
// state and the window are copied in and out, so that the loop keeps them
// in registers.
[[gnu::noinline]] void stepInWindow(Conversion& state)
{
    TextWindow window;
    if (!openWindow(inputFile, outputFile, window)) return;
    WindowSteps<false> io;
    io.window = window;
    Conversion c = state;
    while (c.at != Point::Done && io.roomForAStep()) step(io, c);
    state = c;
    window = io.window;
    stepToTheEdge(window, state);
    closeWindow(inputFile, outputFile, window);
}

// Every byte from the file test of the first line to the end of the data.
void convertGames()
{
    Conversion c{};
    c.at = Point::FileTest;
    c.afterTag = false;
    startFile(c.lead);
    StreamSteps streams;
    while (c.at != Point::Done) {
        stepInWindow(c);
        if (c.at != Point::Done) step(streams, c);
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
    writeBanner();
    convertGames();
    closeStream(inputFile);
    checkIo();
    closeStream(outputFile);
    checkIo();
    endProgram();
}
