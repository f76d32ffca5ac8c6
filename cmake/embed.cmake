# bl_embed(<target> <name> <file>...): compiles the files into <target> as byte arrays, so
# nothing is read from disk at run time. Generates, in the build tree and on <target>'s
# include path, "<name>.h" declaring in namespace <name>:
#   std::span<const unsigned char> <id>();   one per file; <id> is the file name with every
#                                            character outside [A-Za-z0-9] turned into '_'
#   struct File { std::string_view name; std::span<const unsigned char> bytes; };
#   std::span<const File> files();           every file under its file name, in the order given
# Each file's array is regenerated at build time when the file changes.
set(BL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(bl_embed target name)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embed)
  set(header "#pragma once\n#include <span>\n#include <string_view>\n\nnamespace ${name} {\n")
  set(table "")
  set(ids "")
  set(index 0)
  foreach(file ${ARGN})
    get_filename_component(path ${file} ABSOLUTE)
    get_filename_component(file_name ${path} NAME)
    string(MAKE_C_IDENTIFIER ${file_name} id)
    if(id IN_LIST ids)
      message(FATAL_ERROR "bl_embed(${name}): two files give the accessor ${id}")
    endif()
    list(APPEND ids ${id})
    set(source ${out_dir}/${name}_${index}.cpp)
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${CMAKE_COMMAND} -DIN=${path} -DOUT=${source} -DNAMESPACE=${name} -DID=${id}
              -DHEADER=${name}.h -P ${BL_EMBED_SCRIPT}
      DEPENDS ${path} ${BL_EMBED_SCRIPT}
      COMMENT "Embedding ${file_name}"
      VERBATIM)
    target_sources(${target} PRIVATE ${source})
    string(APPEND header "std::span<const unsigned char> ${id}();\n")
    string(APPEND table "    {\"${file_name}\", ${id}()},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND header "\nstruct File {\n  std::string_view name;\n  std::span<const unsigned char> bytes;\n};\n"
         "std::span<const File> files();\n}  // namespace ${name}\n")
  file(CONFIGURE OUTPUT ${out_dir}/${name}.h CONTENT "${header}" @ONLY)
  file(CONFIGURE OUTPUT ${out_dir}/${name}_files.cpp CONTENT
       "#include \"${name}.h\"\n\nnamespace ${name} {\nstd::span<const File> files() {\n  static const File table[] = {\n${table}  };\n  return table;\n}\n}  // namespace ${name}\n"
       @ONLY)
  target_sources(${target} PRIVATE ${out_dir}/${name}_files.cpp)
  target_include_directories(${target} PRIVATE ${out_dir})
endfunction()
