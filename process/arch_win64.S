    .set reserveStackSize, 65536
    .set pageSize, 4096

# The report's trace walk follows rbp from record to record. This build keeps
# rbp on each routine's {link, return location} record by leaving rbx, rsi,
# rdi, r12-r15 and xmm6-xmm15 unused in the compiled code (-ffixed-* in
# CMakeLists.txt): with no callee-saved register to save, GCC's Windows x64
# frames put rbp on the record. The code here uses those registers only as
# its comments describe.

# Starts the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record. rbx keeps the entry stack
# pointer for the exception dispatcher's unwinding, since rbp is cleared;
# the saved rbp lets the dispatcher go on to the caller, which unwinds from
# its rbp. Nothing else changes rbx (the build keeps it fixed).
#
# The top of the main routine's stack is set aside as the reserve stack on
# which the halt after a stack overflow runs. It lies inside the thread's
# stack, so that the dispatcher still handles a fault in the report. Its pages
# are touched from the top down, as the stack's guard page requires.
    .text
    .globl callWithNullFrame
    .def callWithNullFrame; .scl 2; .type 32; .endef
    .seh_proc callWithNullFrame
callWithNullFrame:
    push %rbp
    .seh_pushreg %rbp
    push %rbx
    .seh_pushreg %rbx
    mov %rsp, %rbx
    .seh_setframe %rbx, 0
    .seh_endprologue
    xor %ebp, %ebp
    and $-16, %rsp
    mov %rsp, reserveStackTop(%rip)
    mov $reserveStackSize/pageSize, %eax
1:
    sub $pageSize, %rsp
    orb $0, (%rsp)
    dec %eax
    jnz 1b
    sub $32, %rsp               # the callee's shadow space
    call *%rcx
    ud2
    .seh_endproc

# The fault routine. The exception filter resumes the faulting thread here
# with the stack pointer and frame pointer of the fault. It enters
# haltWithError as if the faulting instruction had called it: the fault
# address is pushed as the return location, above it lies the callee's 32-byte
# shadow space, and rbp, the faulting routine's record, becomes the link of
# haltWithError's own record. No unwind data: nothing returns through here,
# and haltWithError's return location leads the dispatcher into the
# faulting routine.
    .set stackOverflowError, 202
    .globl raiseDeferredFault
    .def raiseDeferredFault; .scl 2; .type 32; .endef
raiseDeferredFault:
    # The faulting stack may have no room left, so the slot is taken on a
    # separate scratch stack, which also keeps the faulting stack pointer:
    # every register that the dispatcher may unwind with keeps its value,
    # rbx included, for a fault in the report.
    mov %rsp, %rax
    lea takeFaultStack+takeFaultStackSize(%rip), %rsp
    push %rax
    sub $56, %rsp                   # shadow space, the taken fault, alignment
    lea 32(%rsp), %rcx
    call takeNewestPendingFault
    mov 32(%rsp), %rax              # fault address
    movzbl 40(%rsp), %edx           # number
    mov 56(%rsp), %r10              # faulting stack pointer
    cmpb $0, 41(%rsp)               # float flag
    je 1f
    fninit
    fldcw fpuControlWord(%rip)
    ldmxcsr startupMxcsr(%rip)
1:
    cmp $stackOverflowError, %edx
    jne 2f
    mov reserveStackTop(%rip), %r10
2:
    and $-16, %r10
    lea -32(%r10), %rsp             # shadow space
    push %rax                       # return location; rsp+8 is 16-aligned
    mov %edx, %ecx
    mov %rax, %rdx
    mov %rbp, %r8
    jmp *haltWithErrorEntry(%rip)

    .set takeFaultStackSize, 4096
    .bss
    .balign 16
takeFaultStack:
    .space takeFaultStackSize
    .balign 8
reserveStackTop:
    .space 8

# Returns 1 if the processor has AVX2 and the system saves the whole vector
# registers across a switch (the SSE and AVX state in XCR0), else 0. Asks
# the processor directly: the compiler's check needs a static constructor,
# which the Windows entry would skip. rbx belongs to callWithNullFrame: saved.
    .text
    .globl processorHasWideVectors
    .def processorHasWideVectors; .scl 2; .type 32; .endef
    .seh_proc processorHasWideVectors
processorHasWideVectors:
    push %rbx
    .seh_pushreg %rbx
    .seh_endprologue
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
    .seh_endproc
