#pragma once
#include <csetjmp>
#include <cstdint>

// Where osExitProcess jumps back to, and the status it was given.
extern jmp_buf* harnessExitJump;
extern uint32_t harnessExitStatus;
