#!/usr/bin/env bash
# Fetches Dear ImGui 1.86 from Debian 12's source package `imgui` into vendor/imgui/: the core,
# the std::string helpers and the GLFW and OpenGL 3 backends, unchanged. The project builds them
# itself because Debian's prebuilt libimgui.a has 16-bit characters and the program needs
# IMGUI_USE_WCHAR32 (names holding characters above U+FFFF). Run it again to refresh them; the
# results are committed. Uses a private source list, so the system's apt setup is left alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/vendor/imgui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/lists/partial"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" >"$work/src.list"
apt_opts=(-o "Dir::Etc::SourceList=$work/src.list" -o "Dir::Etc::SourceParts=$work/none"
  -o "Dir::State::Lists=$work/lists")
apt-get "${apt_opts[@]}" update -q
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only imgui=1.86+ds-1)
tar xJf "$work"/imgui_1.86+ds.orig.tar.xz -C "$work"
src="$work/imgui-1.86"

rm -rf "$out"
mkdir -p "$out/backends" "$out/misc/cpp"
cp "$src"/{LICENSE.txt,imconfig.h,imgui.h,imgui_internal.h,imstb_rectpack.h,imstb_textedit.h,imstb_truetype.h} "$out/"
cp "$src"/{imgui.cpp,imgui_draw.cpp,imgui_tables.cpp,imgui_widgets.cpp} "$out/"
cp "$src"/misc/cpp/imgui_stdlib.{cpp,h} "$out/misc/cpp/"
cp "$src"/backends/imgui_impl_{glfw,opengl3}.{cpp,h} "$src"/backends/imgui_impl_opengl3_loader.h "$out/backends/"
