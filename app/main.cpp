/*
 * Drops the program's name from the words, parses the rest, and gives programEntry the routine
 * that prepareRun picks.
 */
#include "conversion/command.h"
#include "process/process_os.h"

int main(int argc, char** argv)
{
    programEntry(prepareRun(parseCommandLine(argc - 1, argv + 1, osTakesSlashQuestion)));
}
