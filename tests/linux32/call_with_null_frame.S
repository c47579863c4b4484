# Starts the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record.
    .text
    .globl callWithNullFrame
    .type callWithNullFrame, @function
callWithNullFrame:
    mov 4(%esp), %ecx
    xor %ebp, %ebp
    and $-16, %esp
    call *%ecx
    ud2
    .size callWithNullFrame, .-callWithNullFrame

    .section .note.GNU-stack,"",@progbits
