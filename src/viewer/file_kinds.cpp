/*
 * Sorts file extensions, given without the dot, into thumbnail kinds by comparing them with fixed
 * lists, ignoring ASCII case only. The media test is defined through thumb_kind, so a new kind
 * there counts as media at once.
 */
#include <algorithm>

#include "viewer/viewer.h"

namespace bl {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view ext) {
  return std::ranges::any_of(list, [&](std::string_view entry) { return same_ascii_folded(entry, ext); });
}

}  // namespace

bool is_image_extension(std::string_view ext) { return listed(IMAGE_EXTENSIONS, ext); }
bool is_office_extension(std::string_view ext) { return listed(OFFICE_EXTENSIONS, ext); }
bool is_media_extension(std::string_view ext) { return thumb_kind(ext) != ThumbKind::None; }

// The first match wins, so an extension in two lists takes the earlier kind. Anything unlisted,
// the empty extension included unless a list holds it, gives None.
ThumbKind thumb_kind(std::string_view ext) {
  if (is_image_extension(ext)) return ThumbKind::Image;
  if (same_ascii_folded(ext, "pdf")) return ThumbKind::Pdf;
  if (listed(RAW_EXTENSIONS, ext)) return ThumbKind::Raw;
  if (listed(VIDEO_EXTENSIONS, ext)) return ThumbKind::Video;
  if (is_office_extension(ext)) return ThumbKind::Office;
  return ThumbKind::None;
}

}  // namespace bl
