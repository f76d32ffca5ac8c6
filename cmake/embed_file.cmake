# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DSYMBOL=<function> -P embed_file.cmake
# Writes a .cpp defining `std::span<const unsigned char> SYMBOL()` over the file's bytes.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "#include <span>\nstatic const unsigned char data[] = {${bytes}};\nstd::span<const unsigned char> ${SYMBOL}() { return data; }\n")
