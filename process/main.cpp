/*
 * Passes the conversion routine to programEntry as the program's whole work.
 */
#include "conversion/conversion.h"
#include "process/runtime.h"

int main() { programEntry(runConversion); }
