// Runs that move nothing: linked into the program in place of the real ones,
// every byte takes the single readChar and writeChar steps. The listing of
// this build is the one the runs must reproduce.
#include "streams/text_run.h"

int32_t moveRun(TextStream&, TextStream&, const ByteRunTable&, uint8_t&) { return 0; }
