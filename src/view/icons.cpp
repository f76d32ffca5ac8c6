// Drawing named Lucide icons from the atlas, and the file-kind icon of a listed entry.
#include <imgui.h>

#include <algorithm>
#include <utility>
#include <cstdlib>

#include "view/look.h"

namespace bl {

namespace {

// Space-separated extensions and their icon, tried top to bottom; every other extension, and
// none, is a document.
constexpr std::pair<std::string_view, const char*> KIND_TABLE[] = {
    {"zip rar tar bz2 cab 7z gz xz", "file-archive"},
    {"exe msi", "file-cog"},
    {"bat cmd ps1 sh", "terminal"},
    {"png jpg jpeg gif bmp svg ico tif tiff webp", "image"},
    {"mp3 wav ogg m4a aac flac", "music"},
    {"mp4 mkv avi mov wmv webm", "film"},
    {"lnk sys dll", "file-lock"},
};

// Compares whole words, case included, so "z" does not match "7z" and "ZIP" does not match "zip".
bool in_list(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    // The last word has no space after it; the two min calls turn npos into the end of the list
    // and keep remove_prefix within it.
    const std::size_t end = std::min(list.find(' '), list.size());
    if (list.substr(0, end) == word) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

ImTextureID tex(std::uintptr_t id) { return reinterpret_cast<ImTextureID>(id); }

}  // namespace

// The tint is not part of the key, so one atlas slot serves every colour of an icon at a given
// size.
IconImage icon_svg(std::string_view name, float size, Rgba tint) {
  Look& look = current_look();
  LookState& s = *look.state;
  const std::size_t index = lucide_index(name);
  const IconKey key{index, half_points(size)};
  IconImage image{s.atlas ? s.atlas->id : 0, 0, 0, 0, 0, size * look.zoom, tint};

  // A size asked for the first time gets an empty slot and requests an atlas build; later calls
  // find the entry and request nothing here.
  auto [it, added] = s.icons.try_emplace(key);
  if (added) {
    s.dirty = true;
    atlas_wanted();
  }
  // A negative rect marks a slot that has no place in the atlas yet.
  const IconSlot* slot = it->second.rect >= 0 ? &it->second : nullptr;
  if (!slot) {
    // Until the next atlas build, the closest size already there stands in.
    int distance = 0;
    // Keys sort by icon, then by size, so this visits the icon's sizes in ascending order. For key
    // size 22 with 20 and 28 built, 20 wins; on a tie the smaller stays.
    for (auto other = s.icons.lower_bound({index, 0}); other != s.icons.end() && other->first.first == index; ++other) {
      if (other->second.rect < 0) continue;
      const int d = std::abs(other->first.second - key.second);
      if (!slot || d < distance) slot = &other->second, distance = d;
    }
  }
  if (slot) {
    image.u0 = slot->uv0.x, image.v0 = slot->uv0.y;
    image.u1 = slot->uv1.x, image.v1 = slot->uv1.y;
  }
  return image;
}

void show_icon(const IconImage& icon) {
  const ImVec2 size(icon.size, icon.size);
  // Without a texture the space is still taken, so the layout does not shift once the atlas
  // arrives.
  if (!icon.texture) return ImGui::Dummy(size);
  ImGui::Image(tex(icon.texture), size, ImVec2(icon.u0, icon.v0), ImVec2(icon.u1, icon.v1),
               im_vec4(icon.tint));
}

// Paints at a given top left corner and, unlike show_icon, takes no space in the layout.
void draw_icon(ImDrawList* list, const IconImage& icon, float x, float y) {
  if (!icon.texture) return;
  list->AddImage(tex(icon.texture), ImVec2(x, y), ImVec2(x + icon.size, y + icon.size), ImVec2(icon.u0, icon.v0),
                 ImVec2(icon.u1, icon.v1), im_color(icon.tint));
}

const char* file_kind_icon(bool is_dir, bool is_parent, std::string_view extension) {
  // Tested before is_dir, so a parent entry that is also a directory gets the up arrow.
  if (is_parent) return "corner-left-up";
  if (is_dir) return "folder";
  if (extension.empty()) return "file-text";
  for (const auto& [extensions, icon] : KIND_TABLE) {
    if (in_list(extensions, extension)) return icon;
  }
  return "file-text";
}

}  // namespace bl
