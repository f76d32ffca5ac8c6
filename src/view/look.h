// Owns: the ImGui-side state of a Look (private to src/view): both themes' styles and the
// fonts and icons the atlas holds; does not: draw.
#pragma once
#include <imgui.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "view/draw.h"
#include "view/view.h"

namespace bl {

// A font size in half points, so 11.5 and 12 are distinct keys and 11.4 joins 11.5.
using FontKey = std::pair<Face, int>;
// An icon by its index in the Lucide table and its side in half points.
using IconKey = std::pair<std::size_t, int>;

struct IconSlot {
  int rect = -1;  // custom rectangle of the atlas, -1 until built
  ImVec2 uv0{0, 0};
  ImVec2 uv1{0, 0};
};

// A system font file mapped read-only: only the pages the atlas reads count in memory.
struct MappedFont {
  MappedFont(std::string path, int index, const unsigned char* data, std::size_t size);
  ~MappedFont();
  MappedFont(const MappedFont&) = delete;
  MappedFont& operator=(const MappedFont&) = delete;
  std::string path;
  int index = 0;  // the face within a collection
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

struct FontLookup;  // fontconfig's configuration, loaded the first time a face is looked for

// The characters beyond the built-in ranges that shown texts asked for. Each font gets only
// those drawn with it, so a name shown in one face and size costs one glyph, not one a font.
struct GlyphRequests {
  GlyphRequests();
  ~GlyphRequests();
  std::unordered_set<char32_t> seen;  // asked once: drawn, or known to be in no installed font
  std::vector<char32_t> pending;      // asked since the last atlas build
  std::vector<char32_t> drawn;        // sorted: some face has them
  std::map<FontKey, std::set<char32_t>> wanted;  // drawn with each font
  bool unbuilt = false;               // a font wants a character it was built without
  std::vector<std::shared_ptr<const MappedFont>> system_fonts;  // in the order they were found; a bake shares them
  std::unique_ptr<FontLookup> lookup;
};

// Sorts the pending characters out (the embedded faces, else a system font that fontconfig
// names) into `drawn`. Between frames, before the atlas is built.
void resolve_pending_glyphs(GlyphRequests& glyphs);
// The ranges of one font: the built-in ones and, unless `Extras::None`, the characters drawn
// with it that some face has; zero-terminated.
enum class Extras : std::uint8_t { None, Drawn };
std::vector<ImWchar> glyph_ranges(const GlyphRequests& glyphs, const FontKey& key, Extras extras);
// The built-in ranges: Latin-1, the typographic marks French texts use, the program's symbols.
std::span<const ImWchar> base_glyph_ranges();

struct AtlasBake;  // an atlas baked on a worker while the frames draw with the last one

struct LookState {
  ImGuiStyle styles[2];
  std::map<FontKey, ImFont*> fonts;  // null until built
  std::map<IconKey, IconSlot> icons;
  std::map<IconKey, RgbaImage> rasters;  // kept across atlas builds at the same zoom
  float built_zoom = 0.0f;               // 0: never built
  bool dirty = true;
  std::optional<Texture> atlas;
  GlyphRequests glyphs;
  std::unordered_map<const ImFont*, FontKey> font_keys;  // the fonts of the atlas built last
  int glyphs_built_frame = -1000;  // ImGui's frame count when new characters were built last
  std::shared_ptr<AtlasBake> baking;  // the atlas being baked on a worker, if any
  int asked_frame = -1;  // ImGui's frame count when a font, icon or character was last asked for
};

// Something drawn now waits for the next atlas: it asks for that frame itself.
void atlas_wanted();
// The key of the body text's font, which texts drawn with no font of the look count against.
FontKey body_font_key(const Look& look);

int half_points(float points);
int icon_pixels(int half_points, float zoom);

// The look attached to the current ImGui context by apply_style.
Look& current_look();

}  // namespace bl
