// The disk usage window: the scan's progress or totals, a breadcrumb of the folder shown, and
// side by side the list of its items and the treemap of its subtree.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <vector>

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "tools/treemap.h"
#include "tools/ui/tools_ui.h"
#include "view/draw.h"

namespace bl {

namespace {

// The same in both themes: the treemap keeps its dark ground so the tiles' colours read alike.
// What is written on that ground takes the dark theme's colours, so it stays legible in the light one.
constexpr Rgba GROUND{0x0b, 0x0c, 0x0e, 255};
// Fill for a folder without children, which is drawn as a leaf tile but takes no colour from an
// extension.
constexpr Rgba EMPTY_FOLDER{0x33, 0x38, 0x42, 255};
constexpr Rgba NO_EXTENSION{0x82, 0x84, 0x8c, 255};
constexpr Rgba FOLDER_OUTLINE{0, 0, 0, 180};
// In points, scaled by pt() at each use. The row's button and the list's clipper both take this
// height, and the two must agree or the rows shown drift from the scroll position.
constexpr float ROW_HEIGHT = 24;
constexpr float BAR_WIDTH = 44;

Rgba item_colour(const DiskUsageNode& node) { return extension_colour(node.name).value_or(NO_EXTENSION); }

// A rectangle filling `size` with `text` centred in it (the scan's and the empty folder's body).
void placeholder(const ThemeColors& colors, ImVec2 size, std::string_view text) {
  // Read before Dummy, which moves the cursor past the rectangle drawn here.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), GROUND.packed(), pt(3));
  ImFont* face = font(Face::SansRegular, 13);
  const ImVec2 extent = text_size(face, text);
  text_at(list, face, ImVec2(at.x + (size.x - extent.x) / 2, at.y + (size.y - extent.y) / 2), colors.text_muted, text);
}

// Shows one of three states: a running scan with Cancel, the totals of a tree with Rescan, or
// nothing when there is neither. A running scan comes first, so totals are not shown beside it
// even if a tree is present.
void header_row(const ThemeColors& colors, const DiskUsageState& state, DiskUsageRequests& out) {
  if (state.scanning) {
    spinner(colors.accent);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format(fmt::runtime(tr("Scanning... {} file(s), {}", "Analyse en cours... {} fichier(s), {}")),
                                       state.files_scanned, format_size(state.bytes_scanned))
                               .c_str());
    // ImGui takes the widget's identity from the part after "###", so the button stays the same
    // one when the language changes its label.
    const std::string cancel = std::string(tr(CANCEL_TEXT)) + "###du_cancel";
    beside_if_room(icon_text_button_width(std::nullopt, cancel));
    if (secondary_button(colors, cancel).clicked) out.cancel = true;
    return;
  }
  if (!state.tree) return;
  ImGui::AlignTextToFramePadding();
  // Both wordings take the size first and the item count second, in both languages, because one
  // format call below serves them all.
  const Text totals = state.cancelled ? Text{"Scan cancelled: {} in files - {} item(s) scanned",
                                             "Analyse annulee : {} dans les fichiers - {} element(s) analyse(s)"}
                                      : Text{"{} in files - {} item(s) scanned",
                                             "{} dans les fichiers - {} element(s) analyse(s)"};
  // Wrapped: in French at a large zoom the line is wider than a small main window.
  ImGui::TextWrapped(
      "%s", fmt::format(fmt::runtime(tr(totals)), format_size(state.tree->size), count_usage_nodes(*state.tree)).c_str());
  const std::string rescan = std::string(tr("Rescan", "Reanalyser")) + "###du_rescan";
  beside_if_room(icon_text_button_width(std::nullopt, rescan));
  if (secondary_button(colors, rescan).clicked) out.rescan = true;
}

void breadcrumb(const ThemeColors& colors, const DiskUsageNode& root, std::span<const std::size_t> nav,
                DiskUsageRequests& out) {
  // Crumb k stands for the first k indices of `nav`, crumb 0 being the root; the click below
  // relies on that match.
  const std::vector<const DiskUsageNode*> crumbs = usage_nodes_on(root, nav);
  ImFont* body = font(TextStyle::Body);
  // The current font size is in pixels; dividing by pt(1) gives the points that font() is given
  // elsewhere.
  ImFont* strong = font(Face::SansSemiBold, ImGui::GetFontSize() / pt(1));
  for (std::size_t k = 0; k < crumbs.size(); ++k) {
    // Every crumb's button is called "##crumb", so the position in the trail is what tells them
    // apart, even when two folders share a name.
    ImGui::PushID(static_cast<int>(k));
    if (k > 0) {
      beside_if_room(text_size(body, ">").x, pt(4));
      coloured_text(colors.text_muted, ">");
    }
    const std::string& name = crumbs[k]->name;
    const bool last = k + 1 == crumbs.size();
    const ImVec2 size = text_size(last ? strong : body, name);
    if (k > 0) beside_if_room(size.x, pt(4));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // ImGui asserts on an invisible button with a zero side, which an empty name would give.
    ImGui::InvisibleButton("##crumb", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (last) {
      text_at(list, strong, at, colors.text, name);
    } else {
      const bool hovered = ImGui::IsItemHovered();
      text_at(list, body, at, colors.accent, name);
      if (hovered) list->AddLine(ImVec2(at.x, at.y + size.y), ImVec2(at.x + size.x, at.y + size.y), colors.accent.packed());
      // Keeps the indices leading to the clicked crumb. With nav {2, 0, 5}, crumb 1 asks for {2}
      // and crumb 0 for an empty path, the root. The last crumb is the folder already shown and
      // asks for nothing.
      if (ImGui::IsItemClicked()) out.nav = std::vector<std::size_t>(nav.begin(), nav.begin() + static_cast<std::ptrdiff_t>(k));
    }
    ImGui::PopID();
  }
}

// Draws one row from both ends: `left` moves right past the icon, while `right` moves left past
// the size, the bar and the percentage. The name gets what remains between them. Only the button
// takes part in ImGui's layout; the rest goes straight to the draw list, so the row's height stays
// fixed.
void list_row(const ThemeColors& colors, const DiskUsageNode& item, std::uint64_t total, float width,
              bool& clicked) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = pt(ROW_HEIGHT);
  clicked = ImGui::InvisibleButton("##row", ImVec2(std::max(width, 1.0f), height));
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (ImGui::IsItemHovered()) list->AddRectFilled(at, ImVec2(at.x + width, at.y + height), colors.hover.packed());
  const float middle = at.y + height / 2;

  const std::string extension = extension_of(item.name);
  const Rgba tint = item.is_dir ? colors.warning : item_colour(item);
  const char* icon_name = item.is_dir ? "folder" : extension.empty() ? "file-text" : file_kind_icon(false, false, extension);
  const IconImage icon = icon_svg(icon_name, 13, tint);
  float left = at.x + pt(6);
  draw_icon(list, icon, left, middle - icon.size / 2);
  left += icon.size + pt(5);

  // The share is of the folder shown, not of the whole scan. A folder whose size is zero gives 0
  // instead of a division by zero.
  const float share = total == 0 ? 0.0f : static_cast<float>(item.size) / static_cast<float>(total);
  float right = at.x + width - pt(6);
  ImFont* mono = font(Face::MonoMedium, 11);
  const std::string size_text = format_size(item.size);
  const ImVec2 size_extent = text_size(mono, size_text);
  right -= size_extent.x;
  text_at(list, mono, ImVec2(right, middle - size_extent.y / 2), colors.text, size_text);
  // The bar's full width is reserved even when little or none of it is filled, so the percentages
  // end at a place that does not depend on the share.
  right -= pt(6) + pt(BAR_WIDTH);
  const float filled = std::clamp(share, 0.0f, 1.0f) * pt(BAR_WIDTH);
  if (filled > 0)
    list->AddRectFilled(ImVec2(right, middle - pt(4)), ImVec2(right + filled, middle + pt(4)), tint.packed(), pt(1));
  ImFont* small = font(Face::MonoMedium, 10.5f);
  const std::string share_text = fmt::format("{:.1f}%", share * 100.0f);
  const ImVec2 share_extent = text_size(small, share_text);
  right -= pt(6) + share_extent.x;
  text_at(list, small, ImVec2(right, middle - share_extent.y / 2), colors.text_muted, share_text);

  ImFont* face = font(Face::SansRegular, 12);
  // Cuts a long name 5 points before the percentage. In a very narrow row `right` can fall left of
  // `left`; the max then gives an empty clip instead of an inverted one.
  const ImVec4 clip(left, at.y, std::max(left, right - pt(5)), at.y + height);
  text_at(list, face, ImVec2(left, middle - face->FontSize / 2), colors.text, item.name, &clip);
}

void list_panel(const ThemeColors& colors, const DiskUsageNode& current, std::span<const std::size_t> nav,
                ImVec2 size, DiskUsageRequests& out) {
  // The dark theme's fixed ground; in the light theme the list is light too, so its names read.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, (style_is_dark() ? GROUND : colors.field).packed());
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(3));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pt(2), pt(2)));
  // A child without a border ignores the window padding unless this flag asks for it.
  const bool open = ImGui::BeginChild("##du_list", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Popped as soon as the child has begun, since it has taken them by then; the rows and their
  // tooltips or popups must not inherit them.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  if (open) {
    // With no spacing, consecutive rows lie exactly ROW_HEIGHT apart, which is the step the
    // clipper is told.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const float width = ImGui::GetContentRegionAvail().x;
    ImGuiListClipper clipper;
    // Only the rows in view are built, so a folder with very many items costs little more per
    // frame than a small one.
    clipper.Begin(static_cast<int>(current.children.size()), pt(ROW_HEIGHT));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const DiskUsageNode& item = current.children[index];
        ImGui::PushID(i);
        bool clicked = false;
        list_row(colors, item, current.size, width, clicked);
        if (clicked && item.is_dir) {
          // The path is copied and extended, and the state's own is left alone until the request
          // is carried out. With nav {2}, a click on folder row 4 asks for {2, 4}. A click on a
          // file asks for nothing.
          std::vector<std::size_t> next(nav.begin(), nav.end());
          next.push_back(index);
          out.nav = std::move(next);
        }
        ImGui::PopID();
      }
    }
    ImGui::PopStyleVar();
  }
  // ImGui wants EndChild after every BeginChild, even one that returned false.
  ImGui::EndChild();
}

// All four edges count as inside, so a point on an edge shared by two tiles is in both; the
// callers' search order decides between them.
bool contains(const TreemapRect& r, float x, float y) { return x >= r.min_x && x <= r.max_x && y >= r.min_y && y <= r.max_y; }

// Draws the subtree of `current` as tiles, in two passes over one layout, then turns the mouse
// position into a folder request or a tooltip. The whole map is a single ImGui item, so finding
// the tile under the mouse is done here by hand.
void treemap(const DiskUsageState& state, const DiskUsageNode& current, ImVec2 size, DiskUsageRequests& out) {
  const std::vector<std::size_t>& nav = state.nav;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##du_treemap", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool pressed = ImGui::IsItemActive() || ImGui::IsItemClicked();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), GROUND.packed(), pt(3));

  // Laid out in points, as its thresholds are; drawn in pixels.
  const float unit = pt(1);
  std::vector<TreemapTile> tiles;
  // With a unit of 1.5, a left edge at 300 pixels is laid out at 200 points, and pixels_min brings
  // it back to 300. The mouse is divided by the same unit, so hit tests compare points with
  // points.
  layout_treemap(current, nav, TreemapRect{at.x / unit, at.y / unit, (at.x + size.x) / unit, (at.y + size.y) / unit}, tiles);
  const auto pixels_min = [&](const TreemapRect& r) { return ImVec2(r.min_x * unit, r.min_y * unit); };
  const auto pixels_max = [&](const TreemapRect& r) { return ImVec2(r.max_x * unit, r.max_y * unit); };
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const float mx = mouse.x / unit, my = mouse.y / unit;

  // Points into `tiles`, which must therefore not change between this pass and the tooltip.
  const TreemapTile* hovered_tile = nullptr;
  for (const TreemapTile& tile : tiles) {
    // Only files and empty folders are filled; a folder with children is seen through the tiles of
    // its content.
    if (!tile.node->children.empty()) continue;
    const Rgba fill = tile.node->is_dir ? EMPTY_FOLDER : item_colour(*tile.node);
    list->AddRectFilled(pixels_min(tile.rect), pixels_max(tile.rect), fill.packed(), pt(1));
    if (hovered && contains(tile.rect, mx, my)) hovered_tile = &tile;
  }
  // A second pass, so that the outlines lie over every fill. The folder shown, at depth 0, gets
  // none.
  for (const TreemapTile& tile : tiles)
    if (tile.depth > 0 && tile.node->is_dir && !tile.node->children.empty())
      list->AddRect(pixels_min(tile.rect), pixels_max(tile.rect), FOLDER_OUTLINE.packed(), 0, 0, unit);

  // Searched from the end of the layout, so where folders overlap the one laid out last is taken.
  // Files are passed over: a press on a file goes to a folder whose rectangle contains that point.
  if (pressed)
    for (auto tile = tiles.rbegin(); tile != tiles.rend(); ++tile)
      if (tile->node->is_dir && contains(tile->rect, mx, my)) {
        out.nav = tile->path;
        break;
      }
  // The text is passed through "%s" because it holds a percent sign of its own, and names may hold
  // more.
  if (hovered_tile)
    ImGui::SetTooltip("%s", treemap_tooltip(*hovered_tile->node, current.size,
                                            usage_node_path(state.root, *state.tree, hovered_tile->path))
                                .c_str());
}

void treemap_view(const ThemeColors& colors, const DiskUsageState& state, const DiskUsageNode& current,
                  DiskUsageRequests& out) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The width rule works in points: the pixels available are converted for it and its answer is
  // converted back.
  const float list_width = pt(usage_list_width(avail.x / pt(1)));
  list_panel(colors, current, state.nav, ImVec2(list_width, avail.y), out);
  ImGui::SameLine();
  const ImVec2 line = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(line, ImVec2(line.x, line.y + avail.y), colors.border.packed());
  // Reserves one pixel of layout for the dividing line, which the draw list alone would not do.
  ImGui::Dummy(ImVec2(1, avail.y));
  ImGui::SameLine();
  treemap(state, current, ImGui::GetContentRegionAvail(), out);
}

}  // namespace

std::string disk_usage_title(const std::string& root) {
  return fmt::format(fmt::runtime(tr("Disk usage - {}", "Espace disque - {}")), display_text(root));
}

// Hashes the extension and uses the hash as a hue at fixed saturation and lightness, so the same
// extension has the same colour in each run, with no table to keep. Different extensions may share
// a hue.
std::optional<Rgba> extension_colour(std::string_view name) {
  const std::string extension = extension_of(name);
  if (extension.empty()) return std::nullopt;
  std::uint32_t hash = 2166136261u;
  for (const char c : extension) {
    // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
    // whether char is signed. The multiplication wraps at 32 bits, as the hash requires.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // The hue in sixths of a turn, from 0 to just under 6; its whole part picks the row of the
  // table. For a remainder of 90 it is 1.5, so x is 0.242 and row 1 gives {0.242, 0.484, 0}, which
  // ends as the colour 163, 224, 101.
  const float hue = static_cast<float>(hash % 360) / 60.0f;
  const float x = (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f)) * 0.484f;
  constexpr float F = 0.484f;
  const float table[6][3] = {{F, x, 0}, {x, F, 0}, {0, F, x}, {0, x, F}, {x, 0, F}, {F, 0, x}};
  const auto& rgb = table[std::min(static_cast<int>(hue), 5)];
  const auto channel = [](float v) {
    // The added 0.396 lifts every channel to between 101 and 224, so no tile gets close to black
    // or white.
    return static_cast<std::uint8_t>(std::clamp(std::round((v + 0.396f) * 255.0f), 0.0f, 255.0f));
  };
  return Rgba{channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 255};
}

// About a third of the width, held between 220 and 380, then cut to leave the treemap 200 points,
// but never under 150. For 1000 available it gives 320; for 400 the lower bound of 220 is cut to
// 200; for 300 it stays at 150.
float usage_list_width(float available) {
  return std::min(std::min(380.0f, std::max(220.0f, 0.32f * available)), std::max(available - 200.0f, 150.0f));
}

std::string treemap_tooltip(const DiskUsageNode& node, std::uint64_t current_size, std::string_view path) {
  const double share = current_size == 0 ? 0.0 : static_cast<double>(node.size) / static_cast<double>(current_size) * 100.0;
  return fmt::format("{}\n{} ({:.1f} %)\n{}", node.name, format_size(node.size), share, path);
}

void disk_usage_contents(const std::string& title, DiskUsageRequests& out, const DiskUsageState& state) {
  const ThemeColors colors = current_colors();
  if (dialog_header(colors, "hard-drive", colors.accent, title)) out.close = true;
  header_row(colors, state, out);
  if (state.tree) breadcrumb(colors, *state.tree, state.nav, out);
  ImGui::Dummy(ImVec2(0, pt(4)));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // A floor of 10 points each way keeps the sizes below positive when the header has used up the
  // window.
  const ImVec2 body(std::max(avail.x, pt(10)), std::max(avail.y, pt(10)));
  const ThemeColors on_ground = theme_colors(true);
  if (!state.tree) return placeholder(on_ground, body, tr("Scanning...", "Analyse en cours..."));
  const DiskUsageNode& current = usage_node_at(*state.tree, state.nav);
  // A path that ends on a file is treated like an empty folder, so the views below can count on a
  // folder with at least one item.
  if (!current.is_dir || current.children.empty())
    return placeholder(on_ground, body, tr("This folder has nothing to show.", "Ce dossier ne contient rien a afficher."));
  treemap_view(colors, state, current, out);
}

void disk_usage_window(const DiskUsageState& state, DiskUsageRequests& out) {
  const std::string title = disk_usage_title(state.root);
  constexpr ImGuiWindowFlags FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse;
  if (begin_tool_window((title + "###disk_usage_window").c_str(), {900, 620, 480, 340}, ToolPlacement::Centred, FLAGS)) {
    // The list is a child window, so focus inside it has to count as focus of this window. The
    // field is written only in frames where the content is drawn.
    out.window_focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    disk_usage_contents(title, out, state);
  }
  ImGui::End();
}

}  // namespace bl
