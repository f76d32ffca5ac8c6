/*
 * Maps letter case in UTF-8 text through ICU, with the root locale so that the result does not
 * vary with the user's language. Whole-text conversion hands ICU the full string, while title
 * casing and the search step through decoded characters, so neighbouring letters do not affect a
 * mapping. No state is kept between calls.
 */
#include "tools/case_map.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/unicode.h"

namespace bl {

namespace {

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

// One character's own mapping, without the context rules of a whole text.
std::string map_one(char32_t c, TextCase to) {
  icu::UnicodeString one(static_cast<UChar32>(c));
  return to_utf8(to == TextCase::Upper ? one.toUpper(icu::Locale::getRoot()) : one.toLower(icu::Locale::getRoot()));
}

bool alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(cp));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Calls `each(c, bytes)` for every character of valid UTF-8 text.
template <class F>
void for_each_char(std::string_view utf8, F each) {
  while (!utf8.empty()) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(utf8, c);
    each(c, utf8.substr(0, len));
    // `len` must be at least 1 here, or the loop would not end.
    utf8.remove_prefix(len);
  }
}

}  // namespace

std::string convert_case(std::string_view utf8, TextCase to) {
  icu::UnicodeString text = from_utf8(utf8);
  return to_utf8(to == TextCase::Upper ? text.toUpper(icu::Locale::getRoot()) : text.toLower(icu::Locale::getRoot()));
}

std::string title_case(std::string_view utf8) {
  std::string out;
  bool word_start = true;
  for_each_char(utf8, [&](char32_t c, std::string_view bytes) {
    if (!alphanumeric(c)) {
      out += bytes;
      word_start = true;
      return;
    }
    // A digit uses up the word start, so "2ND" gives "2nd"; an apostrophe begins a new word, so
    // "don't" gives "Don'T".
    out += map_one(c, word_start ? TextCase::Upper : TextCase::Lower);
    word_start = false;
  });
  return out;
}

std::string replace_ignoring_case(std::string_view text, std::string_view find, std::string_view replacement) {
  // An empty target would match at once without moving `at` and loop for ever, hence the rule that
  // `find` is not empty.
  const std::string target = lower_text(find);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // Extend a run from `at` while its lower-cased form is still a start of the target.
    std::string run;
    std::size_t end = at;
    while (end < text.size() && run.size() < target.size()) {
      char32_t c = 0;
      const std::size_t len = decode_utf8(text.substr(end), c);
      run += lower_text(text.substr(end, len));
      end += len;
      // A run that outgrows the target fails here too, so a match never ends inside a character's
      // mapping.
      if (target.compare(0, run.size(), run) != 0) break;
    }
    if (run == target) {
      out += replacement;
      at = end;
      continue;
    }
    char32_t c = 0;
    // Only one character is passed over, so a match may start inside the failed run: "ab" is still
    // found in "aAB" at its second letter.
    const std::size_t len = decode_utf8(text.substr(at), c);
    out += text.substr(at, len);
    at += len;
  }
  return out;
}

}  // namespace bl
