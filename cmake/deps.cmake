# Every library comes from Debian 12 packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)

# Dear ImGui 1.86 from Debian's source package (vendor/imgui, scripts/fetch-imgui.sh), built
# here with 32-bit characters: Debian's prebuilt libimgui.a has 16-bit ones, which cannot hold
# a character above U+FFFF. Every target that includes ImGui gets the define through imgui_dep.
set(IMGUI_DIR ${CMAKE_SOURCE_DIR}/vendor/imgui)
add_library(imgui_vendored STATIC
  ${IMGUI_DIR}/imgui.cpp ${IMGUI_DIR}/imgui_draw.cpp ${IMGUI_DIR}/imgui_tables.cpp
  ${IMGUI_DIR}/imgui_widgets.cpp ${IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp
  ${IMGUI_DIR}/backends/imgui_impl_glfw.cpp ${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
  ${CMAKE_SOURCE_DIR}/cmake/imgui_context.cpp)
# The current context is one per thread (cmake/imgui_config.h), so that a font atlas can be
# baked on a worker.
target_compile_definitions(imgui_vendored PUBLIC IMGUI_USE_WCHAR32
                           IMGUI_USER_CONFIG="${CMAKE_SOURCE_DIR}/cmake/imgui_config.h")
target_include_directories(imgui_vendored SYSTEM PUBLIC ${IMGUI_DIR} ${IMGUI_DIR}/backends ${IMGUI_DIR}/misc/cpp)
# Its own code, unchanged: the project's warnings are not its.
target_compile_options(imgui_vendored PRIVATE -w)
# 1.86's stripped GL loader declares its pointer array one short of the 54 functions it loads:
# the last store lands inside the union's other member, which the bounds check rightly flags.
set_source_files_properties(${IMGUI_DIR}/backends/imgui_impl_opengl3.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
target_link_libraries(imgui_vendored PUBLIC PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})

add_library(imgui_dep INTERFACE)
target_include_directories(imgui_dep SYSTEM INTERFACE ${STB_INCLUDE_DIR})
target_link_libraries(imgui_dep INTERFACE imgui_vendored ${STB_LIBRARY})

add_library(stb_dep INTERFACE)
target_include_directories(stb_dep SYSTEM INTERFACE ${STB_INCLUDE_DIR})
target_link_libraries(stb_dep INTERFACE ${STB_LIBRARY})
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
