// Owns: UTF-8 validity checks and ASCII trimming on byte strings; does not: convert or repair text.
#pragma once
#include <cstddef>
#include <string_view>

namespace bl {

// Length of the well-formed UTF-8 sequence starting at `at` (1 to 4), or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

bool valid_utf8(std::string_view bytes);

// `bytes` without its leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view trim_ascii(std::string_view bytes);

}  // namespace bl
