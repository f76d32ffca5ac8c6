// Owns: the small drawing helpers every panel shares: colour conversion, text sizes, text
// items in a face and colour, text painted at a point, hover texts and labels with a stable ID.
// Does not: lay a panel out or draw a widget of its own (view.h has the widgets).
#pragma once
#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "view/view.h"

namespace bl {

// The colour as ImGui's packed colour, faded by the style's alpha (inside a disabled block).
ImU32 im_color(Rgba colour);
// The colour as it is, for the ImGui calls that take an ImVec4.
ImVec4 im_vec4(Rgba colour);

// The size of `text` on one line in `font`.
ImVec2 text_size(ImFont* font, std::string_view text);

// One text item of `text` in `font` and `colour`.
void label(ImFont* font, Rgba colour, std::string_view text);
enum class TextWrap : std::uint8_t { No, Yes };
// One text item in the current font and `colour`, wrapped at the window's edge when asked.
void coloured_text(Rgba colour, std::string_view text, TextWrap wrap = TextWrap::No);
// Paints `text` with its top-left corner at `at`, cut to `clip` when given, faded inside a
// disabled block like im_color, and writes it to ImGui's log while one is open (as text items go).
void text_at(ImDrawList* list, ImFont* font, ImVec2 at, Rgba colour, std::string_view text,
             const ImVec4* clip = nullptr);

// Moves the cursor right so that an item `width` pixels wide is centred in the room left on the
// line (not at all when it does not fit).
void centre_next(float width);
// The x (window coordinates) at which an item `width` pixels wide ends `inset` pixels before the
// content region's right edge, never left of the cursor: for ImGui::SameLine.
float right_aligned_x(float width, float inset = 0);

// A thin bar `points_high` high and `width` pixels wide: the fraction (kept within 0 to 1) filled
// in the accent colour on a transparent track, no text.
void progress_bar(const ThemeColors& colors, float fraction, float width, float points_high);

// A tooltip of `text` while the item drawn last is hovered.
void hover_text(std::string_view text);

// "Annuler###cancel": `shown` shown, `id` the ImGui ID, which the language does not change.
std::string with_stable_id(std::string_view shown, std::string_view id);
// The text in the interface language under a stable ID.
std::string labelled(Text text, std::string_view id);

}  // namespace bl
