#pragma once
#include <csetjmp>
#include <cstdint>

// Where osExitProcess returns to, and the status it was given.
extern jmp_buf* harnessExitJump;
extern uint32_t harnessExitStatus;
