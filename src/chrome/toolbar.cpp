// The top toolbar: the application icon, a separator and the registry's left buttons (compare);
// its right buttons (help, theme, language, sidebar, views, hidden files, verify and the palette
// box) laid out from the right edge in their order.
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "app_icon_svg.h"
#include "chrome/bar_parts.h"
#include "chrome/bars.h"
#include "core/text.h"

namespace bl {

namespace {

constexpr float BUTTON_POINTS = 24;  // the smallest side of an icon button
constexpr float BUTTON_GAP = 2;
constexpr float LANGUAGE_ICON_POINTS = 16;
constexpr float PALETTE_BOX_MARGIN = 9;
constexpr float PALETTE_BOX_GAP = 6;
constexpr float PALETTE_BOX_MIN_WIDTH = 200;

// An image button with a 16-point icon: transparent and tinted with the text colour, or, for a
// toggle that is on, on the accent soft colour and tinted with the accent.
Response icon_button(std::string_view icon, bool on, const ThemeColors& c) {
  const float side = pt(BUTTON_POINTS);
  ImGui::PushID(icon.data(), icon.data() + icon.size());
  Response r;
  r.clicked = ImGui::InvisibleButton("##button", ImVec2(side, side));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool lit = r.hovered || ImGui::IsItemActive();
  if (on || lit) list->AddRectFilled(min, max, (on ? c.accent_bg : c.hover).packed(), pt(4));
  const IconImage image = icon_svg(icon, 16, on ? c.accent : c.text);
  draw_icon(list, image, min.x + (side - image.size) / 2, min.y + (side - image.size) / 2);
  return r;
}

// The size icon_label_button takes for a 16-point icon and `text`: the icon, the inner spacing
// and the text between the frame's padding, at least 24 points high.
ImVec2 language_button_size(std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 label = text_size(font(TextStyle::Button), text);
  const float icon = icon_svg("languages", LANGUAGE_ICON_POINTS, Rgba{}).size;
  return ImVec2(icon + style.ItemInnerSpacing.x + label.x + style.FramePadding.x * 2,
                std::max(pt(BUTTON_POINTS), std::max(icon, label.y) + style.FramePadding.y * 2));
}

struct PaletteBox {
  const char* hint;
  std::string keys;  // "Ctrl K"
  ImVec2 size;
};

using K = CommandId;

// The box narrows to the `room` the buttons beside it leave, down to its icon alone; none when
// even that does not fit (Ctrl+K still opens the palette).
std::optional<PaletteBox> palette_box_layout(const char* hint, std::string keys_caption, float room) {
  const ImVec2 text = text_size(font(TextStyle::Body), hint);
  const ImVec2 keys = text_size(font(Face::MonoMedium, 11), keys_caption);
  const float icon = icon_svg("search", 13, Rgba{}).size;
  const float margins = pt(PALETTE_BOX_MARGIN) * 2;
  const float inner = std::max(pt(PALETTE_BOX_MIN_WIDTH), icon + text.x + keys.x + pt(PALETTE_BOX_GAP) * 2);
  if (room < icon + margins) return std::nullopt;
  return PaletteBox{hint, std::move(keys_caption), ImVec2(std::min(inner + margins, room), pt(BUTTON_POINTS))};
}

// The search box: not a text field, the whole frame is one button.
Response palette_box(const PaletteBox& box, const ThemeColors& c) {
  Response r;
  r.clicked = ImGui::InvisibleButton("##palette_box", box.size);
  r.hovered = ImGui::IsItemHovered();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float middle = (min.y + max.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRect(min, max, c.border.packed(), pt(4), 0, 1.0f);

  float x = min.x + pt(PALETTE_BOX_MARGIN);
  const float end = max.x - pt(PALETTE_BOX_MARGIN);
  const IconImage icon = icon_svg("search", 13, c.text_muted);
  draw_icon(list, icon, x, middle - icon.size / 2);
  x += icon.size + pt(PALETTE_BOX_GAP);
  ImFont* body = font(TextStyle::Body);
  ImFont* mono = font(Face::MonoMedium, 11);
  const ImVec2 hint = text_size(body, box.hint), keys = text_size(mono, box.keys);
  // A narrowed box drops the keys first, then shows as much of the hint as it holds.
  const bool keys_fit = x + hint.x + pt(PALETTE_BOX_GAP) + keys.x <= end;
  const ImVec4 clip(x, min.y, keys_fit ? end - keys.x - pt(PALETTE_BOX_GAP) : end, max.y);
  list->AddText(body, body->FontSize, ImVec2(x, middle - hint.y / 2), c.text_muted.packed(), box.hint, nullptr, 0,
                &clip);
  if (keys_fit)
    list->AddText(mono, mono->FontSize, ImVec2(end - keys.x, middle - keys.y / 2), c.text_muted.packed(),
                  box.keys.c_str());
  return r;
}

// The theme button shows the theme in use.
const char* shown_icon(const ToolbarInput& in, const PlacedButton& placed) {
  if (placed.command->id == K::ToggleTheme && in.theme == Theme::Light) return "sun";
  return placed.button->icon;
}

// One button in its look, placed by `place` once its size is known; greyed, and no click,
// while its command is disabled, except the palette box. Every click acts after the button is
// drawn, so a toggle shows its new state from the next frame.
template <class Place>
void toolbar_button(const ToolbarInput& in, const PlacedButton& placed, const ThemeColors& c, const BarRow& row,
                    Place&& place, ToolbarRequest& out) {
  const CommandButton& button = *placed.button;
  const K id = placed.command->id;
  const std::string tip = with_key_caption(tr(button.text), button_key_caption(placed, in.commands));
  if (button.look == ButtonLook::PaletteBox) {
    const std::optional<PaletteBox> box =
        palette_box_layout(tr("Search or command", "Rechercher ou commande"),
                           button_key_caption(placed, in.commands, KeyStyle::Spaced), row.right - row.left);
    if (!box) return;
    place(box->size);
    if (palette_box(*box, c).clicked) out.clicked = id;
    hover_text(tip);
    return;
  }
  const char* lang = in.lang == Language::En ? "EN" : "FR";
  place(button.look == ButtonLook::Language ? language_button_size(lang) : ImVec2(pt(BUTTON_POINTS), pt(BUTTON_POINTS)));
  ImGui::BeginDisabled(!is_enabled(in.enabled, id));
  const bool clicked =
      button.look == ButtonLook::Language
          ? icon_label_button(c.transparent, c.text, button.icon, std::string(lang) + "###language").clicked
          : icon_button(shown_icon(in, placed), button.look == ButtonLook::Toggle && in.setting_on && in.setting_on(id), c).clicked;
  if (clicked) out.clicked = id;
  ImGui::EndDisabled();
  hover_text(tip);
}

}  // namespace

void toolbar_panel(const ToolbarInput& in, const ThemeColors& colors, ToolbarRequest& out) {
  BarRow row = content_row();
  const ImVec2 icon(pt(18), pt(18));
  row.from_left(icon, pt(BUTTON_GAP));
  if (in.app_icon) ImGui::Image(reinterpret_cast<ImTextureID>(in.app_icon->id), icon);
  else ImGui::Dummy(icon);
  row.from_left(ImVec2(pt(9), pt(18)), pt(BUTTON_GAP));
  vertical_separator(colors);
  const float gap = pt(BUTTON_GAP);
  for (const PlacedButton& placed : buttons_at(ButtonPlace::ToolbarLeft, in.commands))
    toolbar_button(in, placed, colors, row, [&](ImVec2 size) { row.from_left(size, gap); }, out);
  for (const PlacedButton& placed : buttons_at(ButtonPlace::Toolbar, in.commands))
    toolbar_button(in, placed, colors, row, [&](ImVec2 size) { row.from_right(size, gap); }, out);
}

Result<RgbaImage> app_icon_image() {
  constexpr int SIDE = 32;
  return rasterize_svg(app_icon_svg::brisklane_svg(), SIDE, SIDE);
}

}  // namespace bl
