// The conversion: the game file's lines in, the listing out.
//
// How a halt stays in one place. The steps below read and write through a
// window on both streams' buffers (streams/text_window.h). A run moves many
// bytes at once, and only while both buffers hold them, so it never halts;
// every statement that can halt (a refill, a write-out, a failed call) is
// a stream operation, written once for runs and single steps alike. So a
// halt reports the same place with runs and with singleStepsOnly, where
// every byte goes through the stream. The one exception is the copy of the
// statements that follow a run which stopped with room (WindowWithRoom):
// the caller must keep them within that room, where no stream operation
// runs.
#include "conversion/conversion.h"
#include "conversion/command.h"
#include "conversion/piece_rule.h"

#include <cstring>

#include "process/fault.h"
#include "process/runtime.h"
#include "streams/text_run.h"

const char bannerRule[] = "===========================================";
const char bannerTitle[] = "Notavero v" NOTAVERO_VERSION " - the Notavero authors";

RunFiles runFiles = defaultRunFiles;

namespace {

// What the steps after a run's stop take and write before the next run, at
// most: a line end (13 10) and a look at the byte after it, or 13 10 13 10
// "[" written in front of a tag. A run ends with room for them when each
// side holds that many bytes past the stop.
constexpr uint8_t roomAfterStop = 4;

// A run of movetext stops at a line end, which adds a blank, and at a "[".
// Each piece letter in it is written in the listing's language if the
// piece rule says it stands for a piece.
constexpr ByteRun makeMovetextRun(bool stopsAtComments)
{
    ByteRun run = {3, {13, 10, '['}, 0, {}, {}, roomAfterStop};
    // If notes are dropped, a comment may go with them: its "{" is held.
    if (stopsAtComments) run.stops[run.stopCount++] = '{';
    for (int place = 0; place < 5; place++) {
        run.from[run.swapCount] = static_cast<uint8_t>(englishLetters[place]);
        run.written[run.swapCount++] = static_cast<uint8_t>(italianLetters[place]);
    }
    return run;
}
constexpr ByteRun movetextRun = makeMovetextRun(false);
constexpr ByteRun movetextRunDroppingNotes = makeMovetextRun(true);

// Inside a tag every byte is copied as it is, up to its "]".
constexpr ByteRun tagRun = {1, {']'}, 0, {}, {}, roomAfterStop};

using piece_rule::HeldLetter;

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

// Returns true if the lead still takes bytes: no other byte yet, or only a
// part of the mark.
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

// Where the conversion stands between two steps: each step returns the
// next, and the main loop takes it.
enum class Step : uint8_t {
    FileTest, // before a line: does the data end here?
    LineTest, // inside a line, or at its end
    LineBody, // inside a line, its end tested: the line goes on
    TagByte,  // inside a tag, after writing its "["
    Done,
};

// What a run's listing asks beyond the bare run, fixed for the whole run so
// that each kind has steps of its own and the bare run's stay as they are.
enum ListingKind : uint8_t {
    bareListing = 0,
    longLetters = 1, // a piece letter is written in more than one byte
    inlineNotes = 2,
    dropNotes = 4,
};

// A comment held back while it has nothing but blanks and dropped notes:
// its "{" and the blanks after it.
struct HeldComment {
    bool held;
    bool noteDropped;
    uint8_t count;
    uint8_t blanks[piece_rule::mostHeldBlanks];
};

// All the conversion's state.
template <uint8_t listingKind> struct Conversion {
    static constexpr bool writesLongLetters = (listingKind & longLetters) != 0;
    static constexpr bool inlinesNotes = (listingKind & inlineNotes) != 0;
    static constexpr bool dropsNotes = (listingKind & dropNotes) != 0;
    bool afterTag; // a tag line was the last thing written; the next ordinary byte starts a line
    LineLead lead;
    piece_rule::Recent recent; // the classes of the last bytes, for the piece rule
    HeldLetter held; // a piece letter whose token is not yet complete
    bool inlineNote; // the tag being copied is a note inside the moves' line
    bool dropBlank;  // a note or a comment was just dropped: a blank after it goes too
    HeldComment comment;
};

TextStream inputFile;
TextStream outputFile;

#define ALWAYS_INLINE [[gnu::always_inline]] inline

// The steps below are written once over both kinds of window (Window): the
// window, and the window with room after a run (streams/text_window.h).

ALWAYS_INLINE TextWindow& plainWindow(TextWindow& io) { return io; }
ALWAYS_INLINE TextWindow& plainWindow(WindowWithRoom& io) { return io.window; }

// Drops the rest of the input line, its line end included. Returns next.
template <class Window, class C> ALWAYS_INLINE Step skipRestOfLine(Window& io, C& c, Step next)
{
    skipLine(io);
    checkIo();
    startLine(c.lead);
    c.recent = piece_rule::recentAtLineStart;
    return next;
}

template <class Window> ALWAYS_INLINE void writeByte(Window& io, uint8_t byte)
{
    writeChar(io, byte);
    finishWrite(io);
    checkIo();
}

// Writes a letter of several bytes: in one store if the window holds room
// for all 8 of its bytes, which no write out can then fall between.
template <class Window> ALWAYS_INLINE void writeLetter(Window& io, const WrittenLetter& written)
{
    TextWindow& window = plainWindow(io);
    if (window.outLimit - window.out >= static_cast<int32_t>(sizeof written.bytes)) {
        memcpy(window.out, written.bytes, sizeof written.bytes);
        window.out += written.length;
        return;
    }
    for (int i = 0; i < written.length; i++) writeByte(io, written.bytes[i]);
}

// Writes the held letter and the bytes after it: in the listing's language
// if its token made it a piece.
template <class Window, class C> ALWAYS_INLINE void writeHeld(Window& io, C& c, bool asPiece)
{
    HeldLetter& held = c.held;
    const piece_rule::ByteClass& letter = piece_rule::runLetters.classes.of[held.bytes[0]];
    if constexpr (C::writesLongLetters) {
        if (asPiece) {
            const WrittenLetter& written = notation.written[letter.piece - 1];
            writeLetter(io, written);
        } else {
            writeByte(io, held.bytes[0]);
        }
    } else {
        writeByte(io, asPiece ? letter.written : held.bytes[0]);
    }
    for (int i = 1; i < held.count; i++) writeByte(io, held.bytes[i]);
    held.count = 0;
}

// A gap ends the held letter's token: a line end, a "[" or the data's end.
template <class Window, class C> ALWAYS_INLINE void endToken(Window& io, C& c)
{
    if (c.held.count != 0) writeHeld(io, c, piece_rule::endsAsPiece(c.held));
}

// Writes a held comment as it came: it holds more than dropped notes.
template <class C> ALWAYS_INLINE void writeHeldComment(TextWindow& io, C& c)
{
    writeByte(io, '{');
    for (int i = 0; i < c.comment.count; i++) writeByte(io, c.comment.blanks[i]);
    c.comment = {};
}

// If notes are dropped, a blank, a "{" and a "}" may be held back or
// dropped. Returns true if the byte was.
template <class Window, class C> ALWAYS_INLINE bool holdsOrDrops(Window& io, C& c, uint8_t byte)
{
    bool blank = byte == ' ' || byte == '\t';
    if (c.dropBlank) {
        c.dropBlank = false;
        if (blank) return true;
    }
    if (c.comment.held) {
        if (blank && c.comment.count < sizeof c.comment.blanks) {
            c.comment.blanks[c.comment.count++] = byte;
            return true;
        }
        if (byte == '}' && c.comment.noteDropped) {
            c.comment = {};
            c.dropBlank = true;
            return true;
        }
        writeHeldComment(plainWindow(io), c);
    }
    if (byte != '{') return false;
    // Most comments of notes alone lie in the window whole, and go at once.
    TextWindow& window = plainWindow(io);
    bool dropBlank;
    const uint8_t* end = nullptr;
    // The room after a run stays held after it.
    if (window.inLimit - window.in > roomAfterStop)
        end = piece_rule::passNoteComment(window.in, window.inLimit - roomAfterStop, dropBlank);
    if (end != nullptr) {
        window.in = end;
        c.dropBlank = dropBlank;
        c.recent = piece_rule::recentAtLineStart;
        return true;
    }
    c.comment.held = true;
    return true;
}

// The blank that ends each movetext line of the game file in the joined
// line. Returns true if the line ends.
template <class Window, class C> ALWAYS_INLINE bool endMovetextLine(Window& io, C& c)
{
    bool lineEnds = atLineEnd(io);
    if (lineEnds) {
        endToken(io, c);
        if constexpr (C::dropsNotes)
            if (holdsOrDrops(io, c, ' ')) return true;
        writeByte(io, ' ');
    }
    return lineEnds;
}

// After a tag, the next movetext byte starts a line of its own, and a "["
// opens the next tag right under it. Looked at before the byte is taken, so
// that the byte may start a run.
template <class Window, class C> ALWAYS_INLINE void leaveTag(Window& io, C& c)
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
template <class Window, class C> ALWAYS_INLINE void convertByte(Window& io, C& c, uint8_t byte)
{
    using namespace piece_rule;
    if (leadGoesOn(c.lead)) noteLeadByte(c.lead, byte);
    TokenClass kind = runLetters.classes.of[byte].k;
    if (c.held.count != 0) {
        if (kind == gapClass) {
            endToken(io, c);
        } else if (Alive alive = goesOnWith(c.held, kind); alive != 0) {
            c.held.bytes[c.held.count++] = byte;
            c.held.alive = alive;
            noteRecent(c.recent, byte);
            return;
        } else {
            writeHeld(io, c, false);
        }
    }
    if constexpr (C::dropsNotes) {
        if (holdsOrDrops(io, c, byte)) {
            noteRecent(c.recent, byte);
            return;
        }
    }
    if (runLetters.classes.of[byte].piece != 0) {
        if (Alive alive = shapesFrom(c.recent, kind); alive != 0) {
            c.held = {1, alive, {byte}};
            noteRecent(c.recent, byte);
            return;
        }
    }
    writeByte(io, byte);
    noteRecent(c.recent, byte);
}

// A "[" just read: the tag is copied from it to its "]".
template <class Window, class C> ALWAYS_INLINE Step openTag(Window& io, C& c)
{
    if (!c.afterTag) {
        endLine(io);
        checkIo();
        endLine(io);
        checkIo();
    }
    writeByte(io, '[');
    return Step::TagByte;
}

template <class Window> ALWAYS_INLINE Step fileStep(Window& io)
{
    bool fileEnded = atFileEnd(io);
    checkIo();
    return fileEnded ? Step::Done : Step::LineTest;
}

// Takes the next byte of a tag. Returns it, or -1 if the data ends there.
template <class Window> ALWAYS_INLINE int16_t takeTagByte(Window& io)
{
    bool dataEnded = atFileEnd(io) && atLineEnd(io);
    checkIo();
    if (dataEnded) return -1;
    uint8_t byte = readChar(io);
    finishRead(io);
    checkIo();
    return byte;
}

// A "[%" note, its "[" just read, left out up to its "]", and a blank after
// it too. Returns the next step: the file test if the data ended in it.
template <int32_t runWidth, class C> ALWAYS_INLINE Step dropNote(TextWindow& io, C& c)
{
    endLead(c.lead);
    for (;;) {
        skipUntil<runWidth>(io, ']');
        int16_t byte = takeTagByte(io);
        if (byte < 0) return skipRestOfLine(io, c, Step::FileTest);
        if (byte == ']') break;
    }
    c.recent = piece_rule::recentAtLineStart;
    c.dropBlank = true;
    c.comment.noteDropped = c.comment.held;
    return Step::LineBody;
}

// A "[%" note, its "[" just read, copied inside the moves' line: after a
// tag the line starts here.
template <class Window, class C> ALWAYS_INLINE Step openInlineNote(Window& io, C& c)
{
    if (c.afterTag) {
        endLine(io);
        checkIo();
        c.afterTag = false;
    }
    writeByte(io, '[');
    c.inlineNote = true;
    return Step::TagByte;
}

// Takes a movetext byte on its own, after a run or if none begins.
// Returns the next step: the line body if the line goes on, else the tag
// a "[" opened or the file test after a note the data ended in. Its line
// end's test is the caller's.
template <int32_t runWidth, class Window, class C> ALWAYS_INLINE Step takeMovetextByte(Window& io, C& c)
{
    uint8_t byte = readChar(io);
    finishRead(io);
    checkIo();
    if (byte != '[') {
        convertByte(io, c, byte);
        return Step::LineBody;
    }
    endToken(io, c);
    if constexpr (C::inlinesNotes || C::dropsNotes) {
        bool isNote = peekChar(io) == '%';
        checkIo();
        if (isNote) {
            if constexpr (C::dropsNotes) return dropNote<runWidth>(plainWindow(io), c);
            return openInlineNote(io, c);
        }
        if constexpr (C::dropsNotes)
            if (c.comment.held) writeHeldComment(plainWindow(io), c);
    }
    return openTag(io, c);
}

// A tag line that both buffers hold whole, "[" to its line end and the byte
// after, with no "[%" note and nothing after the "]": copied at once, as the
// single steps and runs would copy it byte by byte, since nothing in it
// reaches a stream. Most lines in front of a game are such. Returns false,
// with nothing taken, where the line is no such line.
template <int32_t width, class C> ALWAYS_INLINE bool copyTagLine(TextWindow& io, C& c)
{
    // Only blanks stood in front of it, and no part of a byte-order mark.
    if (c.lead.state != leadBlank || c.held.count != 0) return false;
    if constexpr (C::dropsNotes)
        if (c.comment.held || c.dropBlank) return false;
    const uint8_t* in = io.in;
    int32_t held = static_cast<int32_t>(io.inLimit - in);
    // The "[", the byte after it, and at least the line end and the byte
    // after that.
    if (held < 4 || in[0] != '[' || in[1] == '%') return false;
    int32_t close = window_detail::findByte<width>(in, held - 2, ']');
    if (close < 0 || !isLineEnd(in[close + 1])) return false;
    int32_t lead = c.afterTag ? 0 : 4;
    // The line end after the "]" is written where the buffer still has room.
    if (io.outLimit - io.out <= lead + close + 1) return false;
    uint8_t* out = io.out;
    if (!c.afterTag) {
        memcpy(out, lineEndWritten, 2);
        memcpy(out + 2, lineEndWritten, 2);
    }
    out += lead;
    window_detail::copyBySteps<width>(out, in, close + 1);
    memcpy(out + close + 1, lineEndWritten, 2);
    io.out = out + close + 3;
    in += close + 1;
    io.in = in + (lineEndGoesOn(in[0], in[1]) ? 2 : 1);
    c.afterTag = true;
    c.recent = piece_rule::recentAtLineStart;
    startLine(c.lead);
    assumeNoErrorPending();
    return true;
}

// Returns the window a run left that stopped with room after its stop,
// which it holds next.
template <const ByteRun& run> ALWAYS_INLINE WindowWithRoom windowWithRoom(TextWindow& io)
{
    WindowWithRoom roomy{io};
    assumeStopNext<run>(roomy);
    return roomy;
}

// The single bytes after a run that stopped with room, up to the next run:
// a copy of the line body's statements, in which nothing can halt. Returns
// the next step.
template <int32_t runWidth, class C> ALWAYS_INLINE Step afterStopWithRoom(WindowWithRoom& roomy, C& c)
{
    // A run decides every letter it moves.
    if (c.held.count != 0) __builtin_unreachable();
    if (endMovetextLine(roomy, c)) {
        // The line end is buffered, with the byte after it: no refill falls
        // in its test, and the line step's own test would only find it
        // again.
        skipRestOfLine(roomy, c, Step::FileTest);
        return fileStep(roomy);
    }
    Step next = takeMovetextByte<runWidth>(roomy, c);
    if (next != Step::LineBody) return next;
    return endMovetextLine(roomy, c) ? Step::LineTest : Step::LineBody;
}

// Inside a line, its end tested: runs and single bytes up to its line end
// or a "[". A run and a single byte end at the same test for the line's
// end, so that a halt there reports one place. Returns the next step.
template <int32_t runWidth, class C> ALWAYS_INLINE Step lineBody(TextWindow& io, C& c)
{
    constexpr const ByteRun& run = C::dropsNotes ? movetextRunDroppingNotes : movetextRun;
    using Rule = piece_rule::MovetextRule<C::writesLongLetters, C::dropsNotes, C::inlinesNotes>;
    for (;;) {
        if (c.afterTag) leaveTag(io, c);
        const uint8_t* moved;
        RunEnd ended;
        int32_t count = 0;
        bool wentOn = false;
        // A held letter's token goes on in single bytes until it is decided,
        // and so do the bytes that may be held or dropped with a note.
        bool held = c.held.count != 0;
        if constexpr (C::dropsNotes) held = held || c.dropBlank || c.comment.held;
        if (!c.afterTag && !held) {
            const uint8_t* start = io.in;
            count = moveRun<run, runWidth, Rule>(io, moved, ended, c.recent);
            // A run that went on past a line end or a note leaves the lead
            // they leave, and its bytes after them; it may stop at a line
            // end with none.
            if (moved != start) {
                wentOn = true;
                if (isLineEnd(moved[-1])) startLine(c.lead);
                else endLead(c.lead);
            }
        }
        if (count > 0) {
            // A note that is dropped is read beyond the room after a run.
            if constexpr (C::dropsNotes)
                if (ended == RunEnd::StopWithRoom && *io.in == '[') ended = RunEnd::Stop;
            // The run's bytes are noted after the test of how it ended,
            // which then follows the run at once.
            if (ended == RunEnd::StopWithRoom) {
                if (leadGoesOn(c.lead)) noteLeadRun(c.lead, moved, count);
                WindowWithRoom roomy = windowWithRoom<run>(io);
                if (Step next = afterStopWithRoom<runWidth>(roomy, c); next != Step::LineBody) return next;
                continue;
            }
            if (leadGoesOn(c.lead)) noteLeadRun(c.lead, moved, count);
            // A run that stopped leaves its stop to the single byte.
            if (ended == RunEnd::Stop) assumeStopNext<run>(io);
        } else if (!wentOn) {
            if (Step next = takeMovetextByte<runWidth>(io, c); next != Step::LineBody) return next;
        }
        if (endMovetextLine(io, c)) return Step::LineTest;
    }
}

// At a line's start, or inside it: the tag lines the buffers hold whole,
// and the test for the line's end. Returns the next step.
template <int32_t runWidth, class C> ALWAYS_INLINE Step lineStep(TextWindow& io, C& c)
{
    do {
        if (atLineEnd(io)) return skipRestOfLine(io, c, Step::FileTest);
    } while (copyTagLine<runWidth>(io, c));
    return Step::LineBody;
}

// How a tag's byte left the tag.
enum class TagGoes : uint8_t { On, LineGoesOn, LineDropped };

// Whether a tag may still be a tag line, and whether a byte of it came yet.
struct TagSeen {
    bool tagLine;
    bool firstTagByte;
};

// A byte of a tag, taken: copied, or the "]" that closes it. If the line
// goes on after the tag, leaves the tag; if its rest is dropped, leaves that
// to the caller. Either way the line step comes next.
template <class Window, class C> ALWAYS_INLINE TagGoes tagByte(Window& io, C& c, TagSeen& seen, uint8_t byte)
{
    if (seen.firstTagByte && byte == '%') seen.tagLine = false;
    seen.firstTagByte = false;
    if (byte != ']') {
        writeByte(io, byte);
        return TagGoes::On;
    }
    c.recent = piece_rule::recentAtLineStart;
    if constexpr (C::inlinesNotes) {
        if (c.inlineNote) {
            writeByte(io, ']');
            c.inlineNote = false;
            return endMovetextLine(io, c) ? TagGoes::LineDropped : TagGoes::LineGoesOn;
        }
    }
    c.afterTag = true;
    writeChar(io, ']');
    endLine(io);
    checkIo();
    // A note inside movetext keeps the rest of its line.
    if (seen.tagLine || atLineEnd(io)) return TagGoes::LineDropped;
    // Here, where the byte was just looked at, rather than at the line
    // body's first test.
    leaveTag(io, c);
    return TagGoes::LineGoesOn;
}

// After a tag line's "]": blanks and tabs are passed over, and a "[" there
// that does not open a "[%" note opens the next tag line, right under it.
// Returns true if it did; else the rest of the line is the caller's to drop.
template <class Window, class C> ALWAYS_INLINE bool nextTagOnLine(Window& io, C& c)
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

// Takes a tag's next byte after a run, as takeTagByte. After a run that
// stopped at the "]" without room, the window still holds the "]": a copy of
// the read of its own lets the compiler drop the tests on the buffer's end,
// and it cannot halt.
template <const ByteRun& run> ALWAYS_INLINE int16_t takeByteAfterRun(TextWindow& io, RunEnd ended)
{
    if (ended == RunEnd::Stop) {
        assumeStopNext<run>(io);
        return takeTagByte(io);
    }
    return takeTagByte(io);
}

// Inside a tag: runs and single bytes up to its "]". A real byte 26 is
// data; only the end of the data ends the copy, and what was copied stays,
// with nothing to close it. Returns the next step: the line body if the
// line goes on after the tag, its end tested.
template <int32_t runWidth, class C> ALWAYS_INLINE Step tagStep(TextWindow& io, C& c)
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
            WindowWithRoom roomy = windowWithRoom<tagRun>(io);
            goes = tagByte(roomy, c, seen, static_cast<uint8_t>(takeTagByte(roomy)));
        } else {
            int16_t next = takeByteAfterRun<tagRun>(io, ended);
            if (next < 0) return skipRestOfLine(io, c, Step::FileTest);
            goes = tagByte(io, c, seen, static_cast<uint8_t>(next));
        }
        if (goes == TagGoes::On) continue;
        if (goes == TagGoes::LineGoesOn) return Step::LineBody;
        if (seen.tagLine && nextTagOnLine(io, c)) {
            seen = {true, false};
            continue;
        }
        return skipRestOfLine(io, c, Step::LineTest);
    }
}

// Every byte from the file test of the first line to the end of the data,
// with runs of runWidth bytes a step. At a halt the streams keep the
// positions they had when the window last closed: a halted run neither
// writes out nor closes them.
template <int32_t runWidth, uint8_t listingKind> ALWAYS_INLINE void convertGames()
{
    Conversion<listingKind> c{}; // with no tag written yet
    startFile(c.lead);
    c.recent = piece_rule::recentAtLineStart;
    openWindow(inputFile, outputFile);
    TextWindow io{};
    takeOpenedWindow(io);
    Step at = Step::FileTest;
    while (at != Step::Done) {
        // Each step goes on into the next case where that follows.
        switch (at) {
        case Step::FileTest:
            at = fileStep(io);
            if (at != Step::LineTest) break;
            [[fallthrough]];
        case Step::LineTest:
            at = lineStep<runWidth>(io, c);
            if (at != Step::LineBody) break;
            [[fallthrough]];
        case Step::LineBody:
            at = lineBody<runWidth>(io, c);
            break;
        case Step::TagByte:
            at = tagStep<runWidth>(io, c);
            break;
        case Step::Done:
            break;
        }
    }
    // A comment the data ended in is written as it came.
    if constexpr (Conversion<listingKind>::dropsNotes)
        if (c.comment.held) writeHeldComment(io, c);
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

template <int32_t runWidth, uint8_t listingKind> [[noreturn]] ALWAYS_INLINE void convertFiles()
{
    keepFrameRecord();
    startModules();
    bindName(inputFile, runFiles.gameFile);
    bindName(outputFile, runFiles.listing);
    osProtectFromWriting(inputFile.fileName);
    openFirstRunFile(inputFile, outputFile);
    checkIo();
    openSecondRunFile(inputFile, outputFile);
    checkIo();
    writeBanner();
    convertGames<runWidth, listingKind>();
    noteDataLeftOut(inputFile);
    closeStream(inputFile);
    checkIo();
    closeStream(outputFile);
    checkIo();
    endProgram();
}

// The main routine built for processors with 32-byte vectors.
template <uint8_t listingKind>
[[noreturn, gnu::target("avx2"), gnu::flatten]] void runConversionWide()
{
    convertFiles<32, listingKind>();
}

// If the letters are 2 or 3 bytes long and share all but their last, sets
// the pieces a 32-byte step widens by, and has the runs write each letter's
// last byte in oneByte; else has the letters take the loop.
void takeLeadPieces(piece_rule::LeadPieces& pieces, const WrittenLetter (&letters)[5], uint8_t (&oneByte)[5])
{
    int32_t extra = letters[0].length - 1;
    for (const WrittenLetter& letter : letters)
        if (letter.length != extra + 1 || memcmp(letter.bytes, letters[0].bytes, extra) != 0) extra = 0;
    pieces.extra = extra == 1 || extra == 2 ? extra : 0;
    if (pieces.extra == 0) return;
    for (int place = 0; place < 5; place++) oneByte[place] = letters[place].bytes[extra];
    for (int bits = 0; bits < 256; bits++) {
        uint8_t shuffle[16], lead[16] = {};
        memset(shuffle, 0x80, sizeof shuffle);
        int32_t k = 0;
        for (int j = 0; j < 8 && k < 16; j++) {
            if ((bits >> j & 1) != 0)
                for (int b = 0; b < extra && k < 16; b++) lead[k++] = letters[0].bytes[b];
            if (k < 16) shuffle[k++] = static_cast<uint8_t>(j);
        }
        memcpy(&pieces.shuffle[bits], shuffle, sizeof shuffle);
        memcpy(&pieces.lead[bits], lead, sizeof lead);
        pieces.written[bits] = static_cast<uint8_t>(8 + extra * __builtin_popcount(bits));
    }
}

// Builds the run's letters (piece_rule::runLetters) and the runs' swap
// bytes from the notation, in this one place. Returns the listing's kind.
uint8_t takeNotation()
{
    using namespace piece_rule;
    RunLetters& run = runLetters;
    uint8_t kind = bareListing;
    uint8_t oneByte[5];
    run.classes = defaultByteClasses;
    for (int place = 0; place < 5; place++) {
        uint8_t english = static_cast<uint8_t>(englishLetters[place]);
        run.classes.of[english] = {fixedClassOf(english), 0, english, 0};
    }
    run.kingLetter = notation.source[0];
    run.mostExtra = 0;
    for (int place = 0; place < 5; place++) {
        const WrittenLetter& written = notation.written[place];
        if (written.length != 1) kind |= longLetters;
        oneByte[place] = written.bytes[0];
        run.classes.of[notation.source[place]] = {place == 0 ? kingClass : letterClass,
                                                  static_cast<uint8_t>(place + 1), oneByte[place],
                                                  static_cast<uint8_t>(written.length - 1)};
        run.mostExtra = std::max<int32_t>(run.mostExtra, written.length - 1);
        memcpy(&run.texts.of[notation.source[place]], written.bytes, sizeof written.bytes);
    }
    run.leadPieces.extra = 0;
    if (kind & longLetters) takeLeadPieces(run.leadPieces, notation.written, oneByte);
    window_detail::setRunWritten<movetextRun>(oneByte);
    window_detail::setRunWritten<movetextRunDroppingNotes>(oneByte);
    window_detail::setRunSwaps<movetextRun>(notation.source, oneByte);
    window_detail::setRunSwaps<movetextRunDroppingNotes>(notation.source, oneByte);
    if (notation.notes == NotesKept::Inline) kind |= inlineNotes;
    if (notation.notes == NotesKept::Drop) kind |= dropNotes;
    return kind;
}

// The main routine of one kind of listing. On a processor with 32-byte
// vectors it hands over to its twin built for them, started as it was
// itself: with a null frame link, so that a report's trace ends at the
// twin's record as it would at this one's. Single steps go the same way as
// the runs, so that a halt in either way reports the same place.
template <uint8_t listingKind> [[noreturn]] ALWAYS_INLINE void convertListing()
{
    if (wideRunsAllowed && processorHasWideVectors()) callWithNullFrame(runConversionWide<listingKind>);
    convertFiles<16, listingKind>();
}

} // namespace

void runConversion()
{
    switch (takeNotation()) {
    case bareListing:
        convertListing<bareListing>();
    case longLetters:
        convertListing<longLetters>();
    case inlineNotes:
        convertListing<inlineNotes>();
    case inlineNotes | longLetters:
        convertListing<inlineNotes | longLetters>();
    case dropNotes:
        convertListing<dropNotes>();
    default:
        convertListing<dropNotes | longLetters>();
    }
}
