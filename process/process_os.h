// The operating system's process services under start-up and the end of a
// run. One implementation file per platform; the build picks it.
#pragma once
#include <cstdint>

// Prepares the standard handles so that files cannot land on them.
void osPrepareProcess();
[[noreturn]] void osExitProcess(uint32_t status);
