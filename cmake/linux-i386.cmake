# The program for 32-bit x86 Linux, with Debian's gcc and its 32-bit
# libraries (g++-multilib), for the same processor as the 32-bit Windows
# build (cmake/mingw-i686.cmake): no SSE, x87 arithmetic.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=pentiumpro")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
