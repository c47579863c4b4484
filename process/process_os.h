// The operating system's process services under start-up and the end of a
// run. One implementation file per platform; the build picks it.
#pragma once
#include <cstdint>

// Prepares the standard handles so that files cannot land on them, and
// makes a write to a closed pipe or past the file-size limit fail with an
// error number instead of ending the process. Returns the native error
// number of a step that failed, or 0.
uint32_t osPrepareProcess();
[[noreturn]] void osExitProcess(uint32_t status);
