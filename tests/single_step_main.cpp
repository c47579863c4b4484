// The program with every byte going through readChar and writeChar: the
// listing the runs must reproduce, for any command line.
#include "conversion/command.h"
#include "process/process_os.h"
#include "streams/text_window.h"

int main(int argc, char** argv)
{
    singleStepsOnly = true;
    programEntry(prepareRun(parseCommandLine(argc - 1, argv + 1, osTakesSlashQuestion)));
}
