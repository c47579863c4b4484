// The program with every byte taken by readChar and writeChar: the listing
// that the runs must reproduce.
#include "conversion/conversion.h"
#include "process/runtime.h"
#include "streams/text_run.h"

int main()
{
    singleStepsOnly = true;
    programEntry(runConversion);
}
