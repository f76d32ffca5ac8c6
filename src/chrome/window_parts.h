// Owns: small drawing helpers of the windows, bars and menus of this folder (private); does not:
// draw anything on its own.
#pragma once
#include <imgui.h>

#include <string_view>

#include "chrome/bar_parts.h"
#include "view/view.h"

namespace bl {

// Paints `text` with its top-left corner at `at`, honouring the style's alpha (disabled blocks),
// and writes it to ImGui's log while one is open.
void text_at(ImDrawList* list, ImFont* font, ImVec2 at, Rgba colour, std::string_view text);

}  // namespace bl
