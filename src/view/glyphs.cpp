// Characters beyond the built-in ranges: asked for by the texts shown, found in the embedded
// faces or in a system font that fontconfig names, and built into the atlas between frames.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "embedded_fonts.h"
#include "view/look.h"

namespace bl {

namespace {

// Inclusive first and last pairs, closed by a single 0. in_base_ranges stops at a pair that starts
// with 0, and glyph_ranges drops the last element as the terminator, so new pairs go before it.
constexpr ImWchar BASE_RANGES[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1
    0x0152, 0x0153,  // Œ œ
    0x0178, 0x0178,  // Ÿ
    0x2013, 0x2014,  // – —
    0x2018, 0x2019,  // ‘ ’
    0x201C, 0x201D,  // “ ”
    0x2026, 0x2026,  // …
    0x20AC, 0x20AC,  // €
    0x2190, 0x2193,  // ← ↑ → ↓
    0x2212, 0x2212,  // −
    0x26A0, 0x26A0,  // ⚠
    0xFFFD, 0xFFFD,  // the replacement of undecodable names
    0,
};

bool in_base_ranges(char32_t c) {
  for (const ImWchar* r = BASE_RANGES; r[0]; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// `index` picks a face inside a font collection; a plain font file has only face 0, and an index
// the file lacks gives a negative offset. Glyph 0 is the font's "missing" glyph, so it counts as
// not having `c`.
bool has_glyph(std::span<const unsigned char> data, int index, char32_t c) {
  stbtt_fontinfo info;
  const int offset = stbtt_GetFontOffsetForIndex(data.data(), index);
  return offset >= 0 && stbtt_InitFont(&info, data.data(), offset) && stbtt_FindGlyphIndex(&info, int(c)) != 0;
}

// DejaVu Sans stands behind every face; otherwise all five Geist faces must have it.
bool embedded_faces_have(char32_t c) {
  if (has_glyph(embedded_fonts::DejaVuSans_ttf(), 0, c)) return true;
  const std::array faces{embedded_fonts::Geist_Regular_ttf(), embedded_fonts::Geist_Medium_ttf(),
                         embedded_fonts::Geist_SemiBold_ttf(), embedded_fonts::GeistMono_Regular_ttf(),
                         embedded_fonts::GeistMono_Medium_ttf()};
  return std::ranges::all_of(faces, [&](std::span<const unsigned char> face) { return has_glyph(face, 0, c); });
}

// Null on any failure. On success the returned MappedFont owns the mapping and unmaps it when
// destroyed.
std::unique_ptr<MappedFont> map_font(const std::string& path, int index) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOFOLLOW refuses a path
  // whose last component is a symlink.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* data = MAP_FAILED;
  // Only a regular file is mapped, and an empty one is skipped since mmap rejects a length of
  // zero. Each refused case leaves `data` at MAP_FAILED for the one check below.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    data = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  // A mapping outlives the descriptor it was made from, so closing first is fine and covers the
  // failure path too.
  if (data == MAP_FAILED) return nullptr;
  return std::make_unique<MappedFont>(path, index, static_cast<const unsigned char*>(data), std::size_t(st.st_size));
}

}  // namespace

// fontconfig's own configuration (not the process-wide one other libraries may share), so that
// it is released with the look.
struct FontLookup {
  FcConfig* config = FcInitLoadConfigAndFonts();
  ~FontLookup() {
    if (config) FcConfigDestroy(config);
  }
  // Declaring the copy constructor, even deleted, removes the implicit default one. A copy would
  // destroy the same config twice.
  FontLookup() = default;
  FontLookup(const FontLookup&) = delete;
  FontLookup& operator=(const FontLookup&) = delete;

  // The file and face of the best installed sans-serif font that has `c`: TrueType or CFF
  // outlines only, which the atlas can read.
  std::optional<std::pair<std::string, int>> face_for(char32_t c) const {
    if (!config) return std::nullopt;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, FcChar32(c));
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects both substitutions to have run on the pattern: the configuration's rules
    // first, then the defaults for what is still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // The match is the closest font, not necessarily one that has `c`, so its own character set is
    // checked below.
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::optional<std::pair<std::string, int>> found;
    // These three point into `match`, which keeps ownership; the path is therefore copied into
    // `found` before `match` is destroyed.
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    int index = 0;
    if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, FcChar32(c)) &&
        FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetString(match, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
      const std::string_view kind(reinterpret_cast<const char*>(format));
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      if (kind == "TrueType" || kind == "CFF") found = std::pair(std::string(reinterpret_cast<const char*>(file)), index);
    }
    if (match) FcPatternDestroy(match);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
  }
};

MappedFont::MappedFont(std::string p, int i, const unsigned char* d, std::size_t n)
    : path(std::move(p)), index(i), data(d), size(n) {}
MappedFont::~MappedFont() { munmap(const_cast<unsigned char*>(data), size); }

// Defined here, where FontLookup is a complete type, because destroying the owned lookup needs its
// destructor.
GlyphRequests::GlyphRequests() = default;
GlyphRequests::~GlyphRequests() = default;

// The span includes the closing 0.
std::span<const ImWchar> base_glyph_ranges() { return {BASE_RANGES, std::size(BASE_RANGES)}; }

// ImGui::GetFont needs a context; without one the null font falls back to the body font's key, as
// any font not in font_keys does.
void want_glyphs(std::string_view text) { want_glyphs(text, ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr); }

// Records the characters per font key in `wanted`, and queues each one in `pending` the first time
// any face asks for it. No font is searched here; resolve_pending_glyphs does that later.
void want_glyphs(std::string_view text, ImFont* drawn_with) {
  // Plain ASCII, the common case, leaves before the look is touched.
  if (std::ranges::all_of(text, [](char b) { return static_cast<unsigned char>(b) < 0x80; })) return;
  Look& look = current_look();
  LookState& s = *look.state;
  GlyphRequests& glyphs = s.glyphs;
  std::set<char32_t>* wanted = nullptr;
  for (const char* p = text.data(); p < text.data() + text.size();) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(p, gssize(text.data() + text.size() - p));
    if (c == gunichar(-1) || c == gunichar(-2)) {  // not UTF-8: drawn as the replacement mark
      ++p;
      continue;
    }
    p = g_utf8_next_char(p);
    if (in_base_ranges(c)) continue;
    // The set is looked up only at the first character outside the base ranges, so other texts
    // create no entry in `wanted`.
    if (!wanted) {
      const auto known = s.font_keys.find(drawn_with);
      wanted = &glyphs.wanted[known != s.font_keys.end() ? known->second : body_font_key(look)];
    }
    if (!wanted->insert(c).second) continue;
    // With α (U+03B1) first asked for by the body font, it is queued and a build is due. Asked for
    // later by another face, it is already in `seen`, and a new build is due only if it was found
    // and so stands in `drawn`.
    if (glyphs.seen.insert(c).second) glyphs.pending.push_back(c);
    else if (!std::ranges::binary_search(glyphs.drawn, c)) continue;  // in no installed font
    glyphs.unbuilt = true;
  }
  if (glyphs.unbuilt) atlas_wanted();
}

// Tries the cheapest source first: the embedded faces, then the system fonts already mapped, then
// fontconfig.
void resolve_pending_glyphs(GlyphRequests& glyphs) {
  for (const char32_t c : glyphs.pending) {
    // A system font found before most often has the rest of its script too.
    bool found = embedded_faces_have(c) || std::ranges::any_of(glyphs.system_fonts, [&](const auto& f) {
      return has_glyph({f->data, f->size}, f->index, c);
    });
    if (!found) {
      // Loading the configuration and its font list is slow, so it waits for the first character
      // that needs it and is then kept for later ones.
      if (!glyphs.lookup) glyphs.lookup = std::make_unique<FontLookup>();
      if (const auto face = glyphs.lookup->face_for(c)) {
        const auto known = std::ranges::find_if(glyphs.system_fonts, [&](const auto& f) {
          return f->path == face->first && f->index == face->second;
        });
        if (known != glyphs.system_fonts.end()) {
          found = true;
        } else if (auto mapped = map_font(face->first, face->second);
                   mapped && has_glyph({mapped->data, mapped->size}, mapped->index, c)) {
          glyphs.system_fonts.push_back(std::move(mapped));
          found = true;
        }
      }
    }
    // Inserting at the upper bound keeps `drawn` sorted, which the binary search in want_glyphs
    // and the intersection in glyph_ranges both depend on.
    if (found) glyphs.drawn.insert(std::ranges::upper_bound(glyphs.drawn, c), c);
  }
  // Characters found nowhere leave the queue too, but remain in `seen`, so they are not searched
  // for again.
  glyphs.pending.clear();
}

std::vector<ImWchar> glyph_ranges(const GlyphRequests& glyphs, const FontKey& key, Extras extras) {
  // The terminator is left off so that further pairs can follow; it is put back at the end.
  std::vector<ImWchar> ranges(std::begin(BASE_RANGES), std::end(BASE_RANGES) - 1);
  const auto wanted = glyphs.wanted.find(key);
  if (extras == Extras::Drawn && wanted != glyphs.wanted.end()) {
    std::vector<char32_t> chars;
    // Keeps only what this face asked for and some font has. Both inputs are in ascending order,
    // so `chars` is as well.
    std::ranges::set_intersection(wanted->second, glyphs.drawn, std::back_inserter(chars));
    // Consecutive characters merge into one pair: U+03B1, U+03B2, U+03B3 and U+03C0 become
    // 03B1–03B3 and 03C0–03C0.
    for (std::size_t i = 0; i < chars.size();) {
      std::size_t end = i;
      while (end + 1 < chars.size() && chars[end + 1] == chars[end] + 1) ++end;
      ranges.push_back(ImWchar(chars[i]));
      ranges.push_back(ImWchar(chars[end]));
      i = end + 1;
    }
  }
  ranges.push_back(0);
  return ranges;
}

}  // namespace bl
