// What the command line asks of the program, turned into its run.
#pragma once
#include "process/command_line.h"
#include "process/runtime.h"

// Sets the run's files, notation and where the report goes for a
// conversion. Returns the main routine that does what the command line
// asks. A named game file's listing lies beside it, named after it; "-" is
// a standard handle.
MainRoutine prepareRun(const CommandLine& line);

// Open the run's two files in its order, one check after each: the bare run
// creates the listing first; a run with named files or standard handles
// opens the game file first, so that one that cannot be read leaves the
// listing as it was.
void openFirstRunFile(TextStream& gameFile, TextStream& listing);
void openSecondRunFile(TextStream& gameFile, TextStream& listing);

// After the conversion: if a byte 26 at a line's start ended the data with
// more bytes after it, counts them and says so on standard error. The
// listing and the exit status stay as they are.
void noteDataLeftOut(TextStream& gameFile);
