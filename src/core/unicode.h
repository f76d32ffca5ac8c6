// Owns: UTF-8 decoding, the one case fold of names and searched text, and the natural order of
// names.
// Does not: normalise text (composed and decomposed forms stay different code points).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace bl {

// Decodes the sequence at the start of `bytes` (not empty) into `code_point` and returns its
// length; an invalid or truncated sequence gives U+FFFD and length 1.
std::size_t decode_utf8(std::string_view bytes, char32_t& code_point);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Leading and trailing Unicode white space removed.
std::string trim_white_space(std::string_view text);

// The case fold every comparison of names and search of text goes by: each valid code point
// lower-cased on its own by ICU's full mapping in the root locale (U+0130 gives "i" and U+0307,
// Roman numerals and circled letters their small forms, as a case-folding disk matches them),
// so that a part of a text folds as it does in the whole; invalid bytes are kept as they are.
std::string lower_text(std::string_view text);
// Whether lower_text(text) contains `lowered`; ASCII text is compared in place, without a copy.
bool lower_text_contains(std::string_view text, std::string_view lowered);

// Natural order ignoring case (the strnatcasecmp rules): code points compared after
// lower-casing (invalid bytes read as U+FFFD), white space skipped, runs of digits compared by
// value, a run that begins with "0" digit by digit as a fraction. Negative, 0 or positive.
int natural_compare_nocase(std::string_view a, std::string_view b);

}  // namespace bl
