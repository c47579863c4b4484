#include "conversion/conversion.h"
#include "conversion/piece_rule.h"

#include "process/fault.h"
#include "process/runtime.h"
#include "streams/text_run.h"

const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v1.0 - the Notavero authors";

RunFiles runFiles = defaultRunFiles;

namespace {

// Where a run of movetext stops: at a line end, which adds a blank, and at
// a "[". Each piece letter in it is written in Italian where the piece rule
// says it stands for a piece.
constexpr ByteRun movetextRun = [] {
    ByteRun run = {3, {13, 10, '['}, 0, {}, {}};
    for (const PieceLetter& row : pieceLetters) {
        run.from[run.swapCount] = row.english;
        run.written[run.swapCount++] = row.italian;
    }
    return run;
}();

// Inside a tag every byte is copied as it is, up to its "]".
constexpr ByteRun tagRun = {1, {']'}, 0, {}, {}};

using piece_rule::HeldLetter;
using piece_rule::MovetextRule;

// Whether only blanks and tabs stand before the current byte on its input
// line, and on the first line the file's byte-order mark: a "[" there opens
// a tag line, whose rest is dropped. One byte, since it is kept through
// every step: 0 to 2 at the start of the file, that many bytes of the mark
// seen; leadBlank once past the mark with nothing else yet; leadEnded once
// another byte came.
struct LineLead {
    uint8_t state;
};

constexpr uint8_t leadBlank = 3;
constexpr uint8_t leadEnded = 4;

const uint8_t byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

void startFile(LineLead& lead) { lead.state = 0; }
void startLine(LineLead& lead) { lead.state = leadBlank; }
void endLead(LineLead& lead) { lead.state = leadEnded; }

// Whether the lead still takes bytes: no other byte yet, or only a part of
// the mark.
bool leadGoesOn(const LineLead& lead) { return lead.state < leadEnded; }

// Only the whole mark leaves the lead blank; a part of it ends the lead.
bool leadIsBlank(const LineLead& lead) { return lead.state == 0 || lead.state == leadBlank; }

[[gnu::always_inline]] inline void noteLeadByte(LineLead& lead, uint8_t byte)
{
    if (lead.state < 3 && byte == byteOrderMark[lead.state]) {
        lead.state++;
        return;
    }
    lead.state = leadIsBlank(lead) && (byte == ' ' || byte == '\t') ? leadBlank : leadEnded;
}

// A run's bytes, the first of a line's: most often the first of them ends
// the lead.
[[gnu::always_inline]] inline void noteLeadRun(LineLead& lead, const uint8_t* moved, int32_t count)
{
    noteLeadByte(lead, moved[0]);
    if (leadGoesOn(lead)) [[unlikely]]
        for (int32_t i = 1; leadGoesOn(lead) && i < count; i++) noteLeadByte(lead, moved[i]);
}

// Where the conversion stands between two steps.
enum class Point : uint8_t {
    FileTest, // before a line: does the data end here?
    LineTest, // inside a line, or at its end
    TagByte,  // inside a tag, after writing its "["
    Done,
};

// All the conversion's state.
struct Conversion {
    Point at;
    bool afterTag; // a tag line was the last thing written; the next ordinary byte starts a line
    LineLead lead;
    uint32_t recent; // the classes of the last bytes, for the piece rule
    HeldLetter held; // a piece letter whose token is not yet complete
};

TextStream inputFile;
TextStream outputFile;

// The steps below read and write through a window on both streams' buffers
// (streams/text_run.h): each statement is the stream's own, only quicker
// while the buffers hold what it needs. With singleStepsOnly set it is the
// stream's own throughout, and runs move nothing.
#define ALWAYS_INLINE [[gnu::always_inline]] inline

// The steps below are written once over any of the window's kinds (Io):
// the window, and the window with room after a run (streams/text_run.h).

// Drops the rest of the input line, its line end included, and goes on at
// next.
template <class Io> ALWAYS_INLINE void skipRestOfLine(Io& io, Conversion& c, Point next)
{
    skipLine(io);
    checkIo();
    startLine(c.lead);
    c.recent = piece_rule::recentAtLineStart;
    c.at = next;
}

// Writes the held letter and the bytes after it: in Italian if its token
// made it a piece.
template <class Io> ALWAYS_INLINE void writeHeld(Io& io, HeldLetter& held, bool asPiece)
{
    uint8_t letter = held.bytes[0];
    writeChar(io, asPiece ? piece_rule::byteClasses.of[letter].italian : letter);
    finishWrite(io);
    checkIo();
    for (int i = 1; i < held.count; i++) {
        writeChar(io, held.bytes[i]);
        finishWrite(io);
        checkIo();
    }
    held.count = 0;
}

// A gap ends the held letter's token: a line end, a "[" or the data's end.
template <class Io> ALWAYS_INLINE void endToken(Io& io, Conversion& c)
{
    if (c.held.count != 0) writeHeld(io, c.held, piece_rule::shapes.accepted[c.held.shape]);
}

// The blank that ends each movetext line of the game file in the joined
// line. Returns true if the line ends.
template <class Io> ALWAYS_INLINE bool endMovetextLine(Io& io, Conversion& c)
{
    bool lineEnds = atLineEnd(io);
    if (lineEnds) {
        endToken(io, c);
        writeChar(io, ' ');
        finishWrite(io);
        checkIo();
    }
    return lineEnds;
}

// After a tag, the next movetext byte starts a line of its own, and a "["
// opens the next tag right under it. Looked at before the byte is taken, so
// that the byte may start a run.
template <class Io> ALWAYS_INLINE void leaveTag(Io& io, Conversion& c)
{
    uint8_t next = peekChar(io);
    checkIo();
    if (next == '[') return;
    endLine(io);
    checkIo();
    c.afterTag = false;
}

// A movetext byte, taken: written, or held back while its token may still
// make a piece letter of it or of the letter held.
template <class Io> ALWAYS_INLINE void convertByte(Io& io, Conversion& c, uint8_t byte)
{
    using namespace piece_rule;
    if (leadGoesOn(c.lead)) noteLeadByte(c.lead, byte);
    ShapeClass kind = byteClasses.of[byte].shape;
    if (c.held.count != 0) {
        if (kind == gapByte) {
            endToken(io, c);
        } else if (uint8_t next = shapes.next[c.held.shape][kind]; next != noShape) {
            c.held.bytes[c.held.count++] = byte;
            c.held.shape = next;
            noteRecent(c.recent, byte);
            return;
        } else {
            writeHeld(io, c.held, false);
        }
    }
    bool beginsToken = beginsPieceToken(c.recent, byte);
    if (beginsToken || endsPromotion(c.recent, byte)) [[unlikely]] {
        c.held = {1, beginsToken ? afterLetter : afterPromotion, {byte}};
        noteRecent(c.recent, byte);
        return;
    }
    writeChar(io, byte);
    finishWrite(io);
    checkIo();
    noteRecent(c.recent, byte);
}

// A "[" just read: the tag is copied from it to its "]".
template <class Io> ALWAYS_INLINE void openTag(Io& io, Conversion& c)
{
    if (!c.afterTag) {
        endLine(io);
        checkIo();
        endLine(io);
        checkIo();
    }
    writeChar(io, '[');
    finishWrite(io);
    checkIo();
    c.at = Point::TagByte;
}

template <class Io> ALWAYS_INLINE void fileStep(Io& io, Conversion& c)
{
    bool fileEnded = atFileEnd(io);
    checkIo();
    c.at = fileEnded ? Point::Done : Point::LineTest;
}

// A movetext byte taken on its own, after a run or where none begins. Gives
// whether it was a "[", which opened a tag; its line end's test is the
// caller's.
template <class Io> ALWAYS_INLINE bool takeMovetextByte(Io& io, Conversion& c, uint8_t& byte)
{
    byte = readChar(io);
    finishRead(io);
    checkIo();
    if (byte == '[') {
        endToken(io, c);
        openTag(io, c);
        return true;
    }
    convertByte(io, c, byte);
    return false;
}

// Inside a line: runs and single bytes up to its line end or a "[". A run
// and a single byte end at the same test for the line's end, so that a halt
// there reports one place; when it finds none, the step's own first test
// would find none either, and is not made again. Only the steps on the
// window with room come in a copy of their own, and no stream operation
// runs there: a halt in a stream operation reports the same place with runs
// and with single steps.
template <int32_t runWidth> ALWAYS_INLINE void lineBody(TextWindow& io, Conversion& c)
{
    // In the middle of a line only a "[" and the line end start or end
    // anything. A run stops in front of them, and the byte after it is read
    // on its own.
    for (;;) {
        if (c.afterTag) leaveTag(io, c);
        const uint8_t* moved;
        RunEnd ended;
        int32_t count = 0;
        // A held letter's token goes on in single bytes until it is decided.
        if (!c.afterTag && c.held.count == 0)
            count = moveRun<movetextRun, runWidth, MovetextRule>(io, moved, ended, c.recent);
        if (count > 0) {
            // A run that stopped leaves its stop to the single byte: another
            // run would not begin. The run's bytes are noted after the test
            // of how it ended, which then follows the run at once.
            if (ended == RunEnd::StopWithRoom) {
                if (leadGoesOn(c.lead)) noteLeadRun(c.lead, moved, count);
                RoomyWindow roomy{io};
                stopIsNext<movetextRun>(roomy);
                // A run decides every letter it moves.
                if (c.held.count != 0) __builtin_unreachable();
                if (endMovetextLine(roomy, c)) {
                    // The line end is buffered, with the byte after it: no
                    // refill falls in its test, and the line step's own
                    // test would only find it again.
                    skipRestOfLine(roomy, c, Point::FileTest);
                    fileStep(roomy, c);
                    return;
                }
                uint8_t byte;
                if (takeMovetextByte(roomy, c, byte) || endMovetextLine(roomy, c)) return;
                continue;
            }
            if (leadGoesOn(c.lead)) noteLeadRun(c.lead, moved, count);
            if (ended == RunEnd::Stop) stopIsNext<movetextRun>(io);
        } else {
            uint8_t byte;
            if (takeMovetextByte(io, c, byte)) return;
        }
        if (endMovetextLine(io, c)) return;
    }
}

// Gives whether the line had more than its end.
template <int32_t runWidth> ALWAYS_INLINE bool lineStep(TextWindow& io, Conversion& c)
{
    if (atLineEnd(io)) {
        skipRestOfLine(io, c, Point::FileTest);
        return false;
    }
    lineBody<runWidth>(io, c);
    return true;
}

// The next byte of a tag, taken; -1 where the data ends instead.
template <class Io> ALWAYS_INLINE int16_t takeTagByte(Io& io)
{
    bool dataEnded = atFileEnd(io) && atLineEnd(io);
    checkIo();
    if (dataEnded) return -1;
    uint8_t byte = readChar(io);
    finishRead(io);
    checkIo();
    return byte;
}

// How a tag's byte left the tag.
enum class TagGoes : uint8_t { On, LineGoesOn, LineDropped };

// Whether a tag still stands to be a tag line, and whether a byte of it came
// yet.
struct TagSeen {
    bool tagLine;
    bool firstTagByte;
};

// A byte of a tag, taken: copied, or the "]" that closes it. Where the line
// goes on after the tag, leaves it; where its rest is dropped, leaves that
// to the caller.
template <class Io> ALWAYS_INLINE TagGoes tagByte(Io& io, Conversion& c, TagSeen& seen, uint8_t byte)
{
    if (seen.firstTagByte && byte == '%') seen.tagLine = false;
    seen.firstTagByte = false;
    if (byte != ']') {
        writeChar(io, byte);
        finishWrite(io);
        checkIo();
        return TagGoes::On;
    }
    c.afterTag = true;
    c.recent = piece_rule::recentAtLineStart;
    writeChar(io, ']');
    endLine(io);
    checkIo();
    // A note inside movetext keeps the rest of its line.
    c.at = Point::LineTest;
    if (seen.tagLine || atLineEnd(io)) return TagGoes::LineDropped;
    // Here, where the byte was just looked at, rather than at the line
    // body's first test.
    leaveTag(io, c);
    return TagGoes::LineGoesOn;
}

// After a tag line's "]": blanks and tabs are passed over, and a "[" there
// that does not open a "[%" note opens the next tag line, right under it.
// Returns true if it did; else the rest of the line is the caller's to drop.
template <class Io> ALWAYS_INLINE bool nextTagOnLine(Io& io, Conversion& c)
{
    uint8_t next = peekChar(io);
    checkIo();
    while (next == ' ' || next == '\t') {
        readChar(io);
        finishRead(io);
        checkIo();
        next = peekChar(io);
        checkIo();
    }
    if (next != '[') return false;
    readChar(io);
    finishRead(io);
    checkIo();
    next = peekChar(io);
    checkIo();
    if (next == '%') return false;
    openTag(io, c);
    return true;
}

// Inside a tag: runs and single bytes up to its "]". A real byte 26 is
// data; only the end of the data ends the copy, and what was copied stays,
// with nothing to close it. Gives whether the line goes on after the tag,
// its end tested. As in the line body, only the steps on the window with
// room have a copy of their own.
template <int32_t runWidth> ALWAYS_INLINE bool tagStep(TextWindow& io, Conversion& c)
{
    // A tag that stands first on its line is a tag line: the line's rest is
    // dropped. "[%" opens a note such as [%clk 0:03:00], never a tag line.
    TagSeen seen = {leadIsBlank(c.lead), true};
    endLead(c.lead);
    for (;;) {
        const uint8_t* moved;
        RunEnd ended;
        if (moveRun<tagRun, runWidth>(io, moved, ended) > 0) {
            if (seen.firstTagByte && moved[0] == '%') seen.tagLine = false;
            seen.firstTagByte = false;
        }
        TagGoes goes;
        if (ended == RunEnd::StopWithRoom) {
            RoomyWindow roomy{io};
            stopIsNext<tagRun>(roomy);
            goes = tagByte(roomy, c, seen, static_cast<uint8_t>(takeTagByte(roomy)));
        } else {
            // After a run that stopped at the "]" the same statements, in a
            // copy the compiler can cut down: the window holds the "]".
            int16_t next;
            if (ended == RunEnd::Stop) {
                stopIsNext<tagRun>(io);
                next = takeTagByte(io);
            } else {
                next = takeTagByte(io);
            }
            if (next < 0) {
                skipRestOfLine(io, c, Point::FileTest);
                return false;
            }
            goes = tagByte(io, c, seen, static_cast<uint8_t>(next));
        }
        if (goes == TagGoes::On) continue;
        if (goes == TagGoes::LineGoesOn) return true;
        if (seen.tagLine && nextTagOnLine(io, c)) {
            seen = {true, false};
            continue;
        }
        skipRestOfLine(io, c, Point::LineTest);
        return false;
    }
}

// Every byte from the file test of the first line to the end of the data,
// with runs of runWidth bytes a step. At a halt the streams keep the
// positions they had when the window last closed: a halted run neither
// writes out nor closes them.
template <int32_t runWidth> ALWAYS_INLINE void convertGames()
{
    Conversion c{}; // at the file test, with no tag written yet
    startFile(c.lead);
    c.recent = piece_rule::recentAtLineStart;
    openWindow(inputFile, outputFile);
    TextWindow io{};
    takeOpenedWindow(io);
    while (c.at != Point::Done) {
        // Each step goes on into the next where it can.
        if (c.at == Point::FileTest) {
            fileStep(io, c);
            if (c.at != Point::LineTest) continue;
        }
        if (lineStep<runWidth>(io, c))
            while (c.at == Point::TagByte && tagStep<runWidth>(io, c)) lineBody<runWidth>(io, c);
    }
    closeWindow(io.in, io.out);
}

ALWAYS_INLINE void writeBanner()
{
    const char* const banner[3] = {bannerRule, bannerTitle, bannerRule};
    for (const char* line : banner) {
        writeText(0, outputFile, line);
        endLine(outputFile);
        checkIo();
    }
}

template <int32_t runWidth> [[noreturn]] ALWAYS_INLINE void convertFiles()
{
    startModules();
    bindName(inputFile, runFiles.gameFile);
    bindName(outputFile, runFiles.listing);
    osProtectFromWriting(inputFile.fileName);
    openForWriting(outputFile);
    checkIo();
    openForReading(inputFile);
    checkIo();
    writeBanner();
    convertGames<runWidth>();
    closeStream(inputFile);
    checkIo();
    closeStream(outputFile);
    checkIo();
    endProgram();
}

// The main routine built for processors with 32-byte vectors.
[[noreturn, gnu::target("avx2"), gnu::flatten]] void runConversionWide() { convertFiles<32>(); }

} // namespace

// On a processor with 32-byte vectors the main routine hands over to its
// twin built for them, started as it was itself: with a null frame link, so
// that a report's trace ends at the twin's record as it would at this one's.
// Single steps go the same way as the runs, so that a halt in either way
// reports the same place.
void runConversion()
{
    if (wideRunsAllowed && processorHasWideVectors()) callWithNullFrame(runConversionWide);
    convertFiles<16>();
}
