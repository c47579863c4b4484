# Start of the main routine with a null frame link, so that the report's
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
# instruction had called it: the fault address is pushed as return location,
# and rbp, the faulting routine's record, becomes the link of haltWithError's
# own record.
    .set stackOverflowError, 202
    .globl raiseDeferredFault
    .type raiseDeferredFault, @function
raiseDeferredFault:
    mov %rsp, %rbx
    # The faulting stack may have no room left, so the slot is taken on a
    # scratch stack of its own. Nothing on it outlives the call.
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
