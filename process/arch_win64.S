# Start of the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record. rbx keeps the entry stack
# pointer for the exception dispatcher's unwinding, since rbp is cleared.
    .text
    .globl callWithNullFrame
    .def callWithNullFrame; .scl 2; .type 32; .endef
    .seh_proc callWithNullFrame
callWithNullFrame:
    push %rbx
    .seh_pushreg %rbx
    mov %rsp, %rbx
    .seh_setframe %rbx, 0
    .seh_endprologue
    xor %ebp, %ebp
    and $-16, %rsp
    sub $32, %rsp               # shadow space of the callee
    call *%rcx
    ud2
    .seh_endproc
