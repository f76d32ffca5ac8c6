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

# Debian's Dear ImGui 1.86: core and the GLFW/OpenGL3 backends are prebuilt in libimgui.a.
find_library(IMGUI_LIBRARY imgui REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)
add_library(imgui_dep INTERFACE)
target_include_directories(imgui_dep SYSTEM INTERFACE ${IMGUI_INCLUDE_DIR} ${IMGUI_INCLUDE_DIR}/backends ${STB_INCLUDE_DIR})
target_link_libraries(imgui_dep INTERFACE ${IMGUI_LIBRARY} ${STB_LIBRARY} PkgConfig::GLFW OpenGL::GL ${CMAKE_DL_LIBS})

add_library(stb_dep INTERFACE)
target_include_directories(stb_dep SYSTEM INTERFACE ${STB_INCLUDE_DIR})
target_link_libraries(stb_dep INTERFACE ${STB_LIBRARY})
