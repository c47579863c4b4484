    .set reserveStackSize, 65536
    .set pageSize, 4096

# Starts the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record.
#
# The top of the main routine's stack is set aside as the reserve stack on
# which the halt after a stack overflow runs. It lies inside the thread's
# stack, so that the dispatcher still handles a fault in the report. Its pages
# are touched from the top down, as the stack's guard page requires.
    .text
    .globl _callWithNullFrame
    .def _callWithNullFrame; .scl 2; .type 32; .endef
_callWithNullFrame:
    mov 4(%esp), %ecx
    xor %ebp, %ebp
    and $-16, %esp
    mov %esp, _reserveStackTop
    mov $reserveStackSize/pageSize, %eax
1:
    sub $pageSize, %esp
    orb $0, (%esp)
    dec %eax
    jnz 1b
    call *%ecx
    ud2

# The fault routine. The exception filter resumes the faulting thread here
# with the stack pointer and frame pointer of the fault. It enters
# haltWithError as if the faulting instruction had called it: its three
# arguments on the stack, the fault address pushed as the return location, and
# ebp, the faulting routine's record, becomes the link of haltWithError's
# own record.
    .set stackOverflowError, 202
    .globl _raiseDeferredFault
    .def _raiseDeferredFault; .scl 2; .type 32; .endef
_raiseDeferredFault:
    # The faulting stack may have no room left, so the slot is taken on a
    # separate scratch stack, which also keeps the faulting stack pointer.
    mov %esp, %eax
    lea _takeFaultStack+takeFaultStackSize, %esp
    push %eax
    call _takeNewestPendingFault    # eax: fault address, dl: number, dh: float flag
    pop %ecx                        # faulting stack pointer
    test %dh, %dh
    jz 1f
    fninit
    fldcw _fpuControlWord
1:
    movzbl %dl, %edx
    cmp $stackOverflowError, %edx
    jne 2f
    mov _reserveStackTop, %ecx
2:
    and $-16, %ecx
    lea -4(%ecx), %esp              # so that esp+4 is 16-aligned at entry
    push %ebp                       # frame
    push %eax                       # location
    push %edx                       # number
    push %eax                       # return location
    jmp *_haltWithErrorEntry

    .set takeFaultStackSize, 4096
    .bss
    .balign 16
_takeFaultStack:
    .space takeFaultStackSize
    .balign 4
_reserveStackTop:
    .space 4

# Returns 1 if the processor has AVX2 and the system saves the whole vector
# registers across a switch (the SSE and AVX state in XCR0), else 0. Asks
# the processor directly: the compiler's check needs a static constructor,
# which the Windows entry would skip.
    .text
    .globl _processorHasWideVectors
    .def _processorHasWideVectors; .scl 2; .type 32; .endef
_processorHasWideVectors:
    push %ebx
    xor %eax, %eax
    cpuid                       # eax: the highest leaf
    cmp $7, %eax
    jb 2f
    mov $1, %eax
    cpuid
    and $0x18000000, %ecx       # OSXSAVE (bit 27) and AVX (bit 28)
    cmp $0x18000000, %ecx
    jne 2f
    xor %ecx, %ecx
    xgetbv                      # XCR0: what the system saves
    and $6, %eax                # the SSE and the AVX state
    cmp $6, %eax
    jne 2f
    mov $7, %eax
    xor %ecx, %ecx
    cpuid
    xor %eax, %eax
    bt $5, %ebx                 # AVX2
    setc %al
    pop %ebx
    ret
2:
    xor %eax, %eax
    pop %ebx
    ret
