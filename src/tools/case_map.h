// Owns: the Unicode case rules the tools share (ICU's full mappings, root locale); private to
// this folder. Does not: normalise text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bl {

enum class TextCase : std::uint8_t { Upper, Lower };

// The whole text mapped (ß gives SS; lower-casing applies the final-sigma rule).
std::string convert_case(std::string_view utf8, TextCase to);
// Each word's first alphanumeric upper-cased, the other alphanumerics lower-cased, each by its
// own full mapping; any other character passes and starts a new word.
std::string title_case(std::string_view utf8);
// Non-overlapping runs of `text`, left to right, whose characters lower-case (each on its own)
// to lower_text(find) (core/unicode.h), replaced by `replacement`; the text between stays as it is. `find` is
// not empty.
std::string replace_ignoring_case(std::string_view text, std::string_view find, std::string_view replacement);

}  // namespace bl
