# bl_library(<name> [DEPS ...]): a static library from every .cpp of the current folder,
# with src/ (and briskops/include) as include roots.
function(bl_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# bl_module(<name> OWNER <library> SOURCES ... DEPS ...): a module loaded on first use
# (platform/module.h), built with its owner into the folder the program looks in, its entry
# the one symbol it exports.
function(bl_module name)
  cmake_parse_arguments(ARG "" "OWNER" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
                                           LIBRARY_OUTPUT_DIRECTORY ${BL_MODULE_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(${ARG_OWNER} ${name})
endfunction()

# bl_test_folder(<label> [DEPS ...]): one test executable from every .cpp of the current
# test folder; every test it holds carries the CTest label <label>. The executable is named
# after the folder (tests/remote/ftp gives test_remote_ftp), so subfolders share a label.
function(bl_test_folder label)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder ${folder})
  set(target test_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE BL_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}" BL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
