# Starts the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record.
    .text
    .globl callWithNullFrame
    .type callWithNullFrame, @function
callWithNullFrame:
    xor %ebp, %ebp
    and $-16, %rsp
    call *%rdi
    ud2
    .size callWithNullFrame, .-callWithNullFrame

# The fault routine. A rewritten signal context resumes the faulting thread
# here, once the handler has returned, with the stack pointer and frame
# pointer of the fault. It enters haltWithError as if the faulting
# instruction had called it: the fault address is pushed as the return location,
# and rbp, the faulting routine's record, becomes the link of haltWithError's
# own record.
    .set stackOverflowError, 202
    .globl raiseDeferredFault
    .type raiseDeferredFault, @function
raiseDeferredFault:
    mov %rsp, %rbx
    # The faulting stack may have no room left, so the slot is taken on a
    # separate scratch stack. Nothing on it outlives the call.
    lea takeFaultStack+takeFaultStackSize(%rip), %rsp
    call takeNewestPendingFault     # rax: fault address, dl: number, dh: float flag
    test %dh, %dh
    jz 1f
    fninit
    fldcw fpuControlWord(%rip)
    ldmxcsr startupMxcsr(%rip)
1:
    cmp $stackOverflowError, %dl
    jne 2f
    lea reserveStack+reserveStackSize(%rip), %rbx
2:
    and $-16, %rbx
    mov %rbx, %rsp
    push %rax                       # return location; rsp+8 is 16-aligned
    movzbl %dl, %edi
    mov %rax, %rsi
    mov %rbp, %rdx
    jmp *haltWithErrorEntry(%rip)
    .size raiseDeferredFault, .-raiseDeferredFault

    .set takeFaultStackSize, 4096
    .set reserveStackSize, 65536
    .bss
    .balign 16
takeFaultStack:
    .skip takeFaultStackSize
    .balign 16
# The halt after a stack overflow runs here.
reserveStack:
    .skip reserveStackSize

    .section .note.GNU-stack,"",@progbits

# Returns 1 if the processor has AVX2 and the system saves the whole vector
# registers across a switch (the SSE and AVX state in XCR0), else 0. Asks
# the processor directly: the compiler's check needs a static constructor,
# which the Windows entry would skip.
    .text
    .globl processorHasWideVectors
    .type processorHasWideVectors, @function
processorHasWideVectors:
    push %rbx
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
    pop %rbx
    ret
2:
    xor %eax, %eax
    pop %rbx
    ret
    .size processorHasWideVectors, .-processorHasWideVectors
