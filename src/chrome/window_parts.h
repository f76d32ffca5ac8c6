// Owns: small drawing helpers of the windows, bars and menus of this folder (private); does not:
// draw anything on its own.
#pragma once
#include <imgui.h>

#include <string_view>

#include "view/view.h"

// The size of `text` in `font`, unwrapped.
ImVec2 text_extent(ImFont* font, std::string_view text);
// Paints `text` with its top-left corner at `at`, honouring the style's alpha (disabled blocks),
// and writes it to ImGui's log while one is open.
void text_at(ImDrawList* list, ImFont* font, ImVec2 at, Rgba colour, std::string_view text);
