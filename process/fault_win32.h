// The Windows fault filter: the process's unhandled-exception filter, keyed
// by the exception codes that the system raises for processor faults.
#pragma once
#include <cstdint>
#include <windows.h>

// Chooses the row for an exception and defers the fault, or declines it
// (EXCEPTION_CONTINUE_SEARCH).
LONG WINAPI faultFilter(EXCEPTION_POINTERS* exception);
// Records the fault and resumes the thread in raiseDeferredFault
// (EXCEPTION_CONTINUE_EXECUTION).
LONG deferFault(EXCEPTION_POINTERS* exception, uint16_t number, uintptr_t frame,
                bool isFloatFault);
