// What the command line asks of the program, turned into its run.
#pragma once
#include "process/command_line.h"
#include "process/runtime.h"

// Sets the run's files, notation and where the report goes for a
// conversion. Returns the main routine that does what the command line
// asks. A named game file's listing lies beside it; "-" is a standard
// handle.
MainRoutine prepareRun(const CommandLine& line);
