/*
 * Measures and paints text, places items on a line and builds ImGui labels. Text goes to
 * want_glyphs before it is measured or drawn, and label and labelled build on coloured_text and
 * with_stable_id. Style pushes are popped before returning, so callers' styles stay as they were.
 */
#include "view/draw.h"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

namespace bl {

ImU32 im_color(Rgba colour) { return ImGui::GetColorU32(colour.packed()); }

ImVec4 im_vec4(Rgba colour) { return ImGui::ColorConvertU32ToFloat4(colour.packed()); }

ImVec2 text_size(ImFont* font, std::string_view text) {
  want_glyphs(text, font);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void label(ImFont* font, Rgba colour, std::string_view text) {
  ImGui::PushFont(font);
  coloured_text(colour, text);
  ImGui::PopFont();
}

void coloured_text(Rgba colour, std::string_view text, TextWrap wrap) {
  want_glyphs(text);
  // Pushed without the style's alpha, because ImGui applies that itself when it draws the item;
  // im_color here would fade it twice.
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  if (wrap == TextWrap::Yes) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap == TextWrap::Yes) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void text_at(ImDrawList* list, ImFont* font, ImVec2 at, Rgba colour, std::string_view text, const ImVec4* clip) {
  want_glyphs(text, font);
  list->AddText(font, font->FontSize, at, im_color(colour), text.data(), text.data() + text.size(), 0, clip);
  // Draw-list text bypasses ImGui's log. The explicit length matters because a string_view need
  // not end in a null.
  ImGui::LogText("%.*s\n", static_cast<int>(text.size()), text.data());
}

void centre_next(float width) {
  // With 200 pixels left, a width of 50 moves the cursor by 75; a width of 260 gives -30, held at
  // 0.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - width) / 2));
}

float right_aligned_x(float width, float inset) {
  return std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - inset - width);
}

void progress_bar(const ThemeColors& colors, float fraction, float width, float points_high) {
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, colors.accent.packed());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, colors.transparent.packed());
  // ImGui reads a zero or negative width as a default or right-aligned size, hence the minimum of
  // 1.
  ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(std::max(width, 1.0f), pt(points_high)), "");
  ImGui::PopStyleColor(2);
}

void hover_text(std::string_view text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  want_glyphs(text);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

// ImGui hashes only from "###" on, so the shown part can change without the item losing its state.
std::string with_stable_id(std::string_view shown, std::string_view id) { return fmt::format("{}###{}", shown, id); }

std::string labelled(Text text, std::string_view id) { return with_stable_id(tr(text), id); }

}  // namespace bl
