# Start of the main routine with a null frame link, so that the report's
# trace walk ends at the main routine's record.
    .text
    .globl _callWithNullFrame
    .def _callWithNullFrame; .scl 2; .type 32; .endef
_callWithNullFrame:
    mov 4(%esp), %eax
    xor %ebp, %ebp
    and $-16, %esp
    call *%eax
    ud2
