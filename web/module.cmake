# The flags of the browser's module, included by CMakeLists.txt when the
# build is Emscripten's (the wasm preset).
#
# The 16-byte vector steps become WebAssembly SIMD: their x86 byte-mask and
# shuffle builtins are written with it in app/wasm_vector_builtins.h.
add_compile_options(-msimd128 -msse2 -include ${CMAKE_SOURCE_DIR}/app/wasm_vector_builtins.h
                    -Wno-unknown-attributes -Wno-ignored-attributes
                    # No report walks frames here: what the native builds keep for it goes.
                    -fomit-frame-pointer -foptimize-sibling-calls)
# A module of its own making, with no Emscripten glue: the page's worker
# gives it the imports that app/main_wasm.cpp and streams/os_wasm.cpp name
# (the only ones it may have; the browser test checks). Its memory is
# fixed: 1 MiB, of which the stack takes 64 KiB, whatever the files' size.
set(NOTAVERO_ENTRY -sSTANDALONE_WASM --no-entry -sERROR_ON_UNDEFINED_SYMBOLS=0
                   -sTOTAL_STACK=65536 -sINITIAL_MEMORY=1048576 -sALLOW_MEMORY_GROWTH=0
                   -sFILESYSTEM=0)
set(NOTAVERO_STATIC)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
# Left out of the module: the fault deferral, which has no faults to defer,
# and the report's walk along frame records, which WebAssembly keeps out of
# reach (app/main_wasm.cpp writes the report without it).
set_source_files_properties(process/deferred_faults.cpp process/report.cpp PROPERTIES HEADER_FILE_ONLY ON)
