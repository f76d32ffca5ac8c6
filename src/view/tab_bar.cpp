// The tab bar of a pane: one tab per TabState and the new-tab button; it reports what the user
// asked for and only adds tabs itself.
#include <algorithm>

#include "core/text.h"
#include "pane/location.h"
#include "view/keys.h"
#include "view/pane_parts.h"

namespace bl {

namespace {

constexpr Text PIN_TIP{"Pin this tab (protects a remote connection from an accidental close)",
                       "Epingler cet onglet (protege une connexion distante d'une fermeture par megarde)"};
constexpr Text UNPIN_TIP{"Unpin this tab", "Detacher cet onglet"};
constexpr Text NEW_TAB_TIP{"New tab", "Nouvel onglet"};

constexpr float BAR_HEIGHT = 30;
constexpr float TAB_HEIGHT = 28;

// A frameless icon of `points` in a clickable square of at least `min_side` points, placed by `row`.
bool small_icon_button(RowPlacer& row, const char* id, std::string_view icon, float points, float min_side,
                       Rgba tint) {
  const IconImage image = icon_svg(icon, points, tint);
  // The square grows with an icon larger than `min_side`. A 12-point icon in a 16-point square is
  // drawn about 2 points in from each edge.
  const float side = std::max(pt(min_side), image.size);
  const ImVec2 at = row.place(ImVec2(side, side));
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(side, side));
  draw_icon(ImGui::GetWindowDrawList(), image, at.x + (side - image.size) / 2, at.y + (side - image.size) / 2);
  return clicked;
}

struct TabLook {
  bool active = false;
  Rgba text;
  std::optional<Rgba> bottom_bar;
};

// The active tab keeps its underline in a pane that is not active, but in the border colour
// instead of the accent.
TabLook tab_look(bool active, bool pane_active, const ThemeColors& c) {
  if (!active) return {false, c.text_muted, std::nullopt};
  return {true, c.text, pane_active ? c.accent : c.border};
}

// One tab starting at `x` of the bar; returns its width.
float tab_content(const Pane& pane, std::size_t i, const TabLook& look, const ImVec2& origin, float x,
                  const ThemeColors& c, TabBarRequests& requests) {
  const TabState& tab = pane.tabs[i];
  // The IDs "##pin", "##close" and "##select" repeat in every tab; the index keeps them apart.
  ImGui::PushID(static_cast<int>(i));
  const float top = origin.y + (pt(BAR_HEIGHT) - pt(TAB_HEIGHT)) / 2;
  RowPlacer row{ImVec2(origin.x + x, top), pt(TAB_HEIGHT), pt(7)};
  row.skip(pt(10));
  // An inactive tab shows the pin only while it is pinned, so tabs change width as they are
  // selected or pinned.
  if (look.active || tab.pinned) {
    // The click is only noted. Changing the tabs here would disturb the loop that is still drawing
    // them; apply_tab_bar_requests acts on it later.
    if (small_icon_button(row, "##pin", "pin", 12, 16, tab.pinned ? c.accent : c.text_muted)) requests.toggle_pin = i;
    // Refers to the last item added, so it must directly follow the button. It is or-ed in because
    // the flag is shared by the buttons of every tab.
    requests.on_tab_button |= ImGui::IsItemHovered();
    hover_text(tr(tab.pinned ? UNPIN_TIP : PIN_TIP));
  }
  const IconImage kind = icon_svg(location_of(tab).icon(), 13, look.text);
  const ImVec2 kind_at = row.place(ImVec2(kind.size, kind.size));
  draw_icon(ImGui::GetWindowDrawList(), kind, kind_at.x, kind_at.y);
  ImFont* title_font = font(look.active ? Face::SansMedium : Face::SansRegular, 13);
  const std::string title = tab_title(tab);
  row.place(text_size(title_font, title));
  label(title_font, look.text, title);
  // No close button where close_tab_in would refuse: on the only tab and on a pinned one.
  if (look.active && pane.tabs.size() >= 2 && !tab.pinned) {
    if (small_icon_button(row, "##close", "x", 12, 16, c.text_muted)) requests.close = i;
    requests.on_tab_button |= ImGui::IsItemHovered();
  }
  // Takes back the gap left after the last item and puts the 10-point right margin in its place.
  const float width = row.x - row.gap + pt(10);

  const ImVec2 min(origin.x + x, top);
  const ImVec2 max(min.x + width, top + pt(TAB_HEIGHT));
  if (look.bottom_bar)
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, max.y - pt(2)), max, im_color(*look.bottom_bar));
  if (!look.active) {
    // Drawn after the tab's buttons, so that they keep the clicks that land on them.
    ImGui::SetCursorScreenPos(min);
    if (ImGui::InvisibleButton("##select", ImVec2(width, pt(TAB_HEIGHT)))) {
      requests.select = i;
      requests.pane_clicked = true;
    }
  }
  ImGui::PopID();
  return width;
}

}  // namespace

TabBarRequests tab_bar(Pane& pane, const PaneViewInput& in, const ThemeColors& c) {
  TabBarRequests requests;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::size_t count = pane.tabs.size();
  const std::size_t active = pane.active;
  float x = 0;
  for (std::size_t i = 0; i < count; ++i) x += tab_content(pane, i, tab_look(i == active, in.is_active, c), origin, x, c, requests);

  RowPlacer row{ImVec2(origin.x + x, origin.y), pt(BAR_HEIGHT), 0};
  row.place(ImVec2(std::max(pt(20), pt(13)), std::max(pt(20), pt(13))));
  if (flat_icon_button("plus", c.text_muted).clicked) {
    // Runs after the loop, when no reference into the tab list is held any more.
    new_tab(pane);
    requests.pane_clicked = true;
  }
  hover_text(with_key_caption(tr(NEW_TAB_TIP), key_caption_of(command_registry(), CommandId::NewTab, 0)));
  // The bar's own extent, so the strip around it is as high as the bar.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(row.x, pt(BAR_HEIGHT)));
  return requests;
}

// The checks run in this order, so a pinned tab that is also the only one reports Pinned. A pane
// never loses its last tab here.
TabClose close_tab_in(Pane& pane, std::size_t index) {
  if (index >= pane.tabs.size()) return TabClose::Missing;
  if (pane.tabs[index].pinned) return TabClose::Pinned;
  if (pane.tabs.size() == 1) return TabClose::LastTab;
  pane.tabs.erase(pane.tabs.begin() + static_cast<std::ptrdiff_t>(index));
  // With three tabs and the last one active, closing it leaves two, and the active index goes from
  // 2 to 1. Closing an active tab in the middle keeps the index, which then names the tab that
  // followed.
  pane.active = std::min(pane.active, pane.tabs.size() - 1);
  return TabClose::Closed;
}

// Closing comes last because erasing shifts the indexes the other requests were recorded with. A
// pin set in the same call also takes effect first and makes the close refuse. Indexes past the
// end are ignored, and the outcome of the close is not reported.
bool apply_tab_bar_requests(Pane& pane, const TabBarRequests& requests) {
  if (requests.select && *requests.select < pane.tabs.size()) pane.active = *requests.select;
  if (requests.toggle_pin && *requests.toggle_pin < pane.tabs.size())
    pane.tabs[*requests.toggle_pin].pinned = !pane.tabs[*requests.toggle_pin].pinned;
  if (requests.close) close_tab_in(pane, *requests.close);
  return requests.pane_clicked;
}

}  // namespace bl
