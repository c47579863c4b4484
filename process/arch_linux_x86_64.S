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

    .section .note.GNU-stack,"",@progbits
