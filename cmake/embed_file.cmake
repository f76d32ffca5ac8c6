# Script mode helper of bl_embed: writes one file's bytes as a C++ array and its accessor.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  set(body "std::span<const unsigned char> ${ID}() { return {}; }")
else()
  # 32 bytes a line keeps the generated source friendly to the compiler and to editors.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 32 line)
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  set(body "namespace {\nconst unsigned char data[] = {\n${bytes}\n};\n}  // namespace\n\nstd::span<const unsigned char> ${ID}() { return data; }")
endif()
file(WRITE ${OUT} "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n${body}\n}  // namespace ${NAMESPACE}\n")
