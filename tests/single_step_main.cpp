// The program with every byte taken by readChar and writeChar: the listing
// that the runs must reproduce, for any command line.
#include "conversion/command.h"
#include "process/process_os.h"
#include "streams/text_window.h"

int main(int argc, char** argv)
{
    singleStepsOnly = true;
    programEntry(prepareRun(parseCommandLine(argc - 1, argv + 1, osTakesSlashQuestion)));
}
