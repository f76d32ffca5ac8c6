// The quick preview window: the header row with its buttons and the content views.
#include <imgui.h>

#include <algorithm>

#include "chrome/chrome.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "viewer/ui/viewer_ui.h"
#include "view/draw.h"
#include "view/keys.h"

namespace bl {

namespace {

constexpr Text LOADING{"Loading...", "Chargement..."};
constexpr Text NO_TEXTURE{
    "Preview unavailable (missing renderer, unrecognized format, or no thumbnail handler installed for this file "
    "type).",
    "Apercu indisponible (composant de rendu absent, format non reconnu, ou aucun gestionnaire de miniatures "
    "installe pour ce type de fichier)."};
constexpr Text NOT_AVAILABLE{"Preview not available for this file type.",
                             "Apercu non disponible pour ce type de fichier."};

// The header's buttons, placed from `right` (window coordinates) leftwards, centred on a row
// of `row` pixels starting at `top`; returns the left edge of the leftmost one.
float preview_header_buttons(const PreviewHeader& header, const PreviewPalette& palette, PreviewRequests& out,
                             float right, float top, float row, float gap) {
  const float close_side = pt(20);
  // `x` is the left edge of the last button placed. With pt(1) equal to 1, `right` 600 and `gap`
  // 9, the close button starts at 580 and the Edit button ends at 571.
  float x = right - close_side;
  ImGui::SetCursorPos(ImVec2(x, top + (row - close_side) / 2));
  if (flat_icon_button("x", palette.muted, 14).clicked) out.close = true;
  // Without the Edit button the close button's edge is returned, which leaves the title the extra
  // room.
  if (!header.edit_allowed) return x;

  const std::string label = labelled({"Edit", "Editer"}, "preview_edit");
  // The width has to be known before drawing, because the button is placed by its right edge.
  x -= gap + icon_label_button_width("file-pen-line", label);
  // The same height as the row computed in preview_header, so the offset is zero there; it matters
  // only for a taller row.
  ImGui::SetCursorPos(ImVec2(x, top + (row - std::max(pt(24), ImGui::GetFrameHeight())) / 2));
  const Response edit = icon_label_button(palette.button_fill, palette.text, "file-pen-line", label);
  // The caption goes through "%s", so a percent sign in it is not read as a format.
  if (edit.hovered) ImGui::SetTooltip("%s", with_key_caption(tr("Edit", "Editer"), header.edit_key).c_str());
  if (edit.clicked) out.edit = true;
  return x;
}

void loading_row(Rgba colour) {
  spinner(colour);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  coloured_text(colour, tr(LOADING));
}

// The picture fitted into the space left, its aspect kept.
void fitted_texture(const Texture& texture) {
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // Guards the divisions below and skips drawing when the window leaves no room.
  if (texture.width < 1 || texture.height < 1 || room.x <= 0 || room.y <= 0) return;
  // The smaller ratio fits both sides: 800 x 600 in a 400 x 400 space gives 0.5 and 0.67, so 400 x
  // 300 is drawn. Unlike the tooltip's thumbnail there is no upper limit, so a small picture is
  // enlarged to fill the space.
  const float scale = std::min(room.x / static_cast<float>(texture.width), room.y / static_cast<float>(texture.height));
  ImGui::Image(reinterpret_cast<ImTextureID>(texture.id),
               ImVec2(static_cast<float>(texture.width) * scale, static_cast<float>(texture.height) * scale));
}

// The read-only text in the monospace style, as wide as the panel.
void preview_text_view(const std::string& text) {
  // The font stays pushed until after the text box, which measures and draws with it. The box is
  // given the length plus one for the terminating zero, and a size of -FLT_MIN stretches it to the
  // right and bottom edges.
  ImGui::PushFont(font(TextStyle::Monospace));
  want_glyphs(text);
  // Read-only: ImGui never writes through the pointer.
  ImGui::InputTextMultiline("##preview_text", const_cast<char*>(text.c_str()), text.size() + 1,
                            ImVec2(-FLT_MIN, -FLT_MIN), ImGuiInputTextFlags_ReadOnly);
  ImGui::PopFont();
}

void preview_content(const QuickPreview& preview, const PreviewPalette& palette) {
  // Tested before the kind, since a preview still loading has no content to judge yet.
  if (preview.loading) return loading_row(palette.muted);
  const bool picture = preview.kind == PreviewKind::Image || preview.kind == PreviewKind::Texture;
  if (preview.kind == PreviewKind::Unavailable) return coloured_text(palette.text, tr(NOT_AVAILABLE), TextWrap::Yes);
  // An image that could not be decoded arrives here without a texture. Returning now is what makes
  // the dereference further down valid.
  if (picture && !preview.texture) return coloured_text(palette.text, tr(NO_TEXTURE), TextWrap::Yes);

  const ImVec2 room = ImGui::GetContentRegionAvail();
  // At least 64 points a side: ImGui reads a zero or negative child size as "fill what is left",
  // so a tiny window must not pass one on.
  const ImVec2 area(std::max(room.x, pt(64)), std::max(room.y, pt(64)));
  if (ImGui::BeginChild("preview_scroll", area)) {
    if (picture) fitted_texture(*preview.texture);
    else preview_text_view(preview.text);
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the condition.
  ImGui::EndChild();
}

}  // namespace

PreviewPalette preview_palette(bool dark) {
  const ThemeColors colors = theme_colors(dark);
  // The values follow the field order of PreviewPalette: button fill, text, muted, accent.
  return {Rgba{0, 0, 0, 0}, colors.text, colors.text_muted, colors.accent};
}

// Leaves `edit_key` empty; quick_preview_window fills it in afterwards.
PreviewHeader preview_header_of(const QuickPreview& preview, EditorAvailability editor) {
  const std::string name = file_name(preview.path);
  PreviewHeader header;
  // The extension is taken from the raw file name, not from the display text made for the title.
  header.icon = file_kind_icon(false, false, extension_of(name));
  header.title = display_text(name);
  if (preview.size) header.size_text = format_size(*preview.size);
  // All three conditions must hold, so the button appears only after the worker has delivered
  // text.
  header.edit_allowed =
      editor == EditorAvailability::Available && !preview.loading && preview.kind == PreviewKind::Text;
  return header;
}

void preview_header(const PreviewHeader& header, const PreviewPalette& palette, PreviewRequests& out) {
  const float gap = pt(9);
  // The row is as tall as a framed widget but never below 24 points; each item is centred within
  // it.
  const float row = std::max(pt(24), ImGui::GetFrameHeight());
  const ImVec2 start = ImGui::GetCursorPos();
  const float right = ImGui::GetWindowContentRegionMax().x;
  // The buttons are drawn first because their left edge decides where the title must be cut off.
  const float buttons = preview_header_buttons(header, palette, out, right, start.y, row, gap);

  // Left to right, clipped before the buttons so that a long name never runs under them.
  const ImVec2 origin = ImGui::GetWindowPos();
  // Clip rectangles are in screen coordinates while the cursor is relative to the window, hence
  // the added window position. The last argument intersects with the current clip, so the row
  // cannot draw outside the window.
  ImGui::PushClipRect(ImVec2(origin.x + start.x, origin.y + start.y),
                      ImVec2(origin.x + buttons - gap, origin.y + start.y + row), true);
  float x = start.x;
  // Centres an item in the row and moves `x` past it: an item 15 wide at 8 with a gap of 9 puts
  // the next one at 32.
  const auto place = [&](float width, float height) {
    ImGui::SetCursorPos(ImVec2(x, start.y + (row - height) / 2));
    x += width + gap;
  };
  const IconImage icon = icon_svg(header.icon, 15, palette.accent);
  place(icon.size, icon.size);
  show_icon(icon);
  const auto text_item = [&](ImFont* face, Rgba colour, const std::string& text) {
    // Measured with the same face it is drawn with; otherwise the next item would overlap or leave
    // a hole.
    const ImVec2 size = text_size(face, text);
    place(size.x, size.y);
    label(face, colour, text);
  };
  text_item(font(Face::SansSemiBold, 14), palette.text, header.title);
  if (header.size_text) text_item(font(Face::MonoMedium, 11.5f), palette.muted, *header.size_text);
  ImGui::PopClipRect();
  // The items above left the cursor wherever the last one ended, so it is set to the row's bottom
  // left. The empty Dummy then submits an item there, which ImGui needs in order to extend the
  // window's content after a cursor move.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + row));
  ImGui::Dummy(ImVec2(0, 0));
}

void preview_panel(const QuickPreview& preview, const PreviewHeader& header, PreviewRequests& out) {
  // Read again on each call, so a theme change shows in the next frame; the header and the content
  // share the one palette.
  const PreviewPalette palette = preview_palette(style_is_dark());
  preview_header(header, palette, out);
  ImGui::Dummy(ImVec2(0, pt(8)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, pt(6)));
  // Comes last because the content takes all the height that remains below the separator.
  preview_content(preview, palette);
}

void quick_preview_window(const QuickPreview& preview, EditorAvailability editor, std::string_view edit_key,
                          PreviewRequests& out) {
  // Rebuilt on every call, so the size and the Edit button follow the preview as soon as its
  // worker's reply is installed.
  PreviewHeader header = preview_header_of(preview, editor);
  header.edit_key = edit_key;
  // The window itself has no scrollbar because the content scrolls inside its own child area,
  // which keeps the header in view.
  constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
  // The file name gives the window its identity, as it titles it.
  if (begin_tool_window((header.title + "##quick_preview").c_str(), {620, 460, 0, 0}, ToolPlacement::Movable, FLAGS))
    preview_panel(preview, header, out);
  // ImGui requires End after every Begin, even when the window is collapsed or clipped and the
  // panel was skipped.
  ImGui::End();
}

}  // namespace bl
