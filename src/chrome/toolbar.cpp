// The top toolbar: the application icon, a separator and the compare button on the left; the help, theme, language, sidebar, view,
// hidden-files and verify buttons and the palette box laid out from the right edge.
#include <imgui.h>

#include <algorithm>
#include <array>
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
Response icon_button(std::string_view icon, bool on, const ThemePalette& c) {
  const float side = pt(BUTTON_POINTS);
  ImGui::PushID(icon.data(), icon.data() + icon.size());
  Response r;
  r.clicked = ImGui::InvisibleButton("##button", ImVec2(side, side));
  r.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool lit = r.hovered || ImGui::IsItemActive();
  if (on || lit) list->AddRectFilled(min, max, (on ? c.accent_soft() : c.hover).packed(), pt(4));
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

using K = PaletteCommandKind;

// "Refresh (Ctrl+R)": the label and the command's first key; the label alone without a key.
std::string with_key(Text label, std::span<const Command> commands, K command) {
  return with_key_caption(tr(label), key_caption_of(commands, command, 0));
}

PaletteBox palette_box_layout(const char* hint, std::string keys_caption) {
  const ImVec2 text = text_size(font(TextStyle::Body), hint);
  const ImVec2 keys = text_size(font(Face::MonoMedium, 11), keys_caption);
  const float icon = icon_svg("search", 13, Rgba{}).size;
  const float inner = std::max(pt(PALETTE_BOX_MIN_WIDTH), icon + text.x + keys.x + pt(PALETTE_BOX_GAP) * 2);
  return {hint, std::move(keys_caption), ImVec2(inner + pt(PALETTE_BOX_MARGIN) * 2, pt(BUTTON_POINTS))};
}

// The search box: not a text field, the whole frame is one button.
Response palette_box(const PaletteBox& box, const ThemePalette& c) {
  Response r;
  r.clicked = ImGui::InvisibleButton("##palette_box", box.size);
  r.hovered = ImGui::IsItemHovered();
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  const float middle = (min.y + max.y) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRect(min, max, c.separator().packed(), pt(4), 0, 1.0f);

  float x = min.x + pt(PALETTE_BOX_MARGIN);
  const IconImage icon = icon_svg("search", 13, c.muted_text());
  draw_icon(list, icon, x, middle - icon.size / 2);
  x += icon.size + pt(PALETTE_BOX_GAP);
  ImFont* body = font(TextStyle::Body);
  list->AddText(body, body->FontSize, ImVec2(x, middle - text_size(body, box.hint).y / 2), c.muted_text().packed(),
                box.hint);
  ImFont* mono = font(Face::MonoMedium, 11);
  const ImVec2 keys = text_size(mono, box.keys);
  list->AddText(mono, mono->FontSize, ImVec2(max.x - pt(PALETTE_BOX_MARGIN) - keys.x, middle - keys.y / 2),
                c.muted_text().packed(), box.keys.c_str());
  return r;
}

struct ToggleButton {
  ToolbarClick click;
  const char* icon;
  Text hover;
  std::optional<K> key_of = std::nullopt;  // the command whose key the tooltip names
};

// One button drawn by `draw` (true when clicked): greyed, and no click, while its command is disabled.
template <class Draw>
void toolbar_button(const ToolbarInput& in, ToolbarClick click, ToolbarRequest& out, Draw&& draw) {
  const std::optional<K> command = toolbar_command(click);
  ImGui::BeginDisabled(command && !is_enabled(in.enabled, *command));
  if (draw()) out.clicked = click;
  ImGui::EndDisabled();
}

// Every click acts after the button is drawn, so a toggle shows its new state from the next frame.
void toolbar_buttons(const ToolbarInput& in, const ThemePalette& c, BarRow& row, ToolbarRequest& out) {
  const float gap = pt(BUTTON_GAP);
  const ImVec2 square(pt(BUTTON_POINTS), pt(BUTTON_POINTS));
  const auto plain = [&](ToolbarClick click, const char* icon, std::string hover) {
    row.from_right(square, gap);
    toolbar_button(in, click, out, [&] { return icon_button(icon, false, c).clicked; });
    hover_text(hover);
  };
  plain(ToolbarClick::Help, "circle-help", with_key({"Help", "Aide"}, in.commands, K::ShowShortcuts));
  plain(ToolbarClick::Theme, in.theme == Theme::Light ? "sun" : "moon", tr("Switch theme", "Changer de theme"));

  const char* lang = in.lang == Language::En ? "EN" : "FR";
  row.from_right(language_button_size(lang), gap);
  toolbar_button(in, ToolbarClick::Language, out, [&] {
    return icon_label_button(c.transparent, c.text, "languages", std::string(lang) + "###language").clicked;
  });
  hover_text(tr("Switch language (French/English)", "Changer de langue (Francais/English)"));

  const std::array<std::pair<ToggleButton, bool>, 6> toggles{{
      {{ToolbarClick::Sidebar, "panel-left", {"Show/hide the sidebar", "Afficher/masquer la barre laterale"},
        K::ToggleSidebar},
       in.show_sidebar},
      {{ToolbarClick::LargeIcons, "grid-2x2",
        {"Large icons view (image preview)", "Vue grandes icones (apercu des images)"}},
       in.view_mode == ViewMode::LargeIcons},
      {{ToolbarClick::Icons, "layout-grid", {"Icons view", "Vue icones"}}, in.view_mode == ViewMode::Icons},
      {{ToolbarClick::List, "list", {"List view", "Vue liste"}}, in.view_mode == ViewMode::List},
      {{ToolbarClick::Hidden, "eye-off", {"Show/hide hidden files", "Afficher/masquer les fichiers caches"},
        K::ToggleHidden},
       in.show_hidden},
      {{ToolbarClick::Verify, "shield-check",
        {"Verify after copy: re-reads the destination and compares its SHA-256 hash to the source (~40% more time)",
         "Verifier apres copie : relit la destination et compare son empreinte SHA-256 a la source (~40% de temps "
         "en plus)"}},
       in.verify_after_copy},
  }};
  for (const auto& [button, on] : toggles) {
    row.from_right(square, gap);
    toolbar_button(in, button.click, out, [&] { return icon_button(button.icon, on, c).clicked; });
    hover_text(button.key_of ? with_key(button.hover, in.commands, *button.key_of) : std::string(tr(button.hover)));
  }

  const PaletteBox box = palette_box_layout(tr("Search or command", "Rechercher ou commande"),
                                            key_caption_of(in.commands, K::OpenPalette, 0, KeyStyle::Spaced));
  row.from_right(box.size, gap);
  if (palette_box(box, c).clicked) out.clicked = ToolbarClick::Palette;
  hover_text(with_key({"Command palette", "Palette de commandes"}, in.commands, K::OpenPalette));
}

}  // namespace

void toolbar_panel(const ToolbarInput& in, const ThemePalette& colors, ToolbarRequest& out) {
  BarRow row = content_row();
  const ImVec2 icon(pt(18), pt(18));
  row.from_left(icon, pt(BUTTON_GAP));
  if (in.app_icon) ImGui::Image(reinterpret_cast<ImTextureID>(in.app_icon->id), icon);
  else ImGui::Dummy(icon);
  row.from_left(ImVec2(pt(9), pt(18)), pt(BUTTON_GAP));
  vertical_separator(colors);
  row.from_left(ImVec2(pt(BUTTON_POINTS), pt(BUTTON_POINTS)), pt(BUTTON_GAP));
  toolbar_button(in, ToolbarClick::Compare, out, [&] { return icon_button("git-compare-arrows", false, colors).clicked; });
  hover_text(with_key({"Compare/sync the panes", "Comparer/synchroniser les panneaux"}, in.commands, K::CompareSync));
  toolbar_buttons(in, colors, row, out);
}

std::optional<PaletteCommandKind> toolbar_command(ToolbarClick click) {
  using C = ToolbarClick;
  constexpr std::pair<C, K> COMMAND_OF[]{
      {C::Help, K::ShowShortcuts},    {C::Theme, K::ToggleTheme}, {C::Language, K::ToggleLanguage},
      {C::Sidebar, K::ToggleSidebar}, {C::LargeIcons, K::ViewLargeIcons}, {C::Icons, K::ViewIcons},
      {C::List, K::ViewList},         {C::Hidden, K::ToggleHidden}, {C::Verify, K::ToggleVerify},
      {C::Compare, K::CompareSync},
  };
  const auto* found = std::ranges::find(COMMAND_OF, click, &std::pair<C, K>::first);
  if (found == std::end(COMMAND_OF)) return std::nullopt;
  return found->second;
}

Result<RgbaImage> app_icon_image() {
  constexpr int SIDE = 32;
  return rasterize_svg(app_icon_svg::brisklane_svg(), SIDE, SIDE);
}

}  // namespace bl
