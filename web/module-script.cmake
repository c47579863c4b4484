# Writes the module's bytes into a script, as hexadecimal text:
# cmake -DMODULE=notavero.wasm -DOUTPUT=notavero-module.js -P module-script.cmake
file(READ ${MODULE} hex HEX)
file(WRITE ${OUTPUT} "// The conversion compiled to WebAssembly; made by the build.\nconst notaveroModuleHex = '${hex}';\n")
