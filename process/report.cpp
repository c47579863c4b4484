#include <cstring>

#include "process/runtime.h"

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// Eight hex digits, leading zeros kept.
char* putHex8(char* out, CodeLocation value)
{
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = hexDigits[(value >> shift) & 0xF];
    return out;
}

char* putText(char* out, const char* text)
{
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

} // namespace

TraceText formatTraceLine(CodeLocation location)
{
    TraceText line;
    char* end = putHex8(putText(line.text, "  0x"), location);
    *end = 0;
    return line;
}

// Reads the records directly rather than asking the system's unwinder, so
// that every build walks the same way and a broken chain faults into a
// report of its own. The 64-bit Windows build keeps the records reachable through rbp
// by leaving the callee-saved registers unused (-ffixed-* in CMakeLists.txt).
void writeFrameTrace(TextStream& stream, FrameRecord* frame)
{
    bool isDevice = isCharDevice(stream.osHandle);
    // Continuing only while each link lies above the previous record stops
    // the walk at the null link and at a broken chain.
    uintptr_t previous = reinterpret_cast<uintptr_t>(frame) - 1;
    int count = 0;
    while (reinterpret_cast<uintptr_t>(frame) > previous) {
        CodeLocation returnLocation = frame != nullptr ? frame->returnLocation : 0;
        if (returnLocation != 0) {
            writeText(0, stream, formatTraceLine(returnLocation).text);
            endLine(stream);
        }
        count++;
        if ((count > 8 && isDevice) || count > 256) break;
        previous = reinterpret_cast<uintptr_t>(frame);
        frame = frame != nullptr ? frame->link : nullptr;
    }
}

void writeErrorReport()
{
    char line[40];
    char* end = putText(line, "Runtime error ");
    end = formatDecimal(end, haltNumber);
    end = putHex8(putText(end, " at 0x"), haltLocation);
    *end = 0;
    writeText(0, reportOutput, line);
    endLine(reportOutput);
    writeText(0, reportOutput, formatTraceLine(haltLocation).text);
    endLine(reportOutput);
    writeFrameTrace(reportOutput, haltFrame);
    writeText(0, reportOutput, "");
    endLine(reportOutput);
}
