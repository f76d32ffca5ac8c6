/*
 * Decodes UTF-8 and builds lower-casing, substring search, natural ordering and trimming on top of
 * it. Non-ASCII text goes through decode_utf8, which consumes at least one byte even when the
 * input is malformed, so the loops that step by its length always end. Two folds exist side by
 * side: lower_text may turn one code point into several, while the ordering maps one to one and
 * compares as it walks.
 */
#include "core/unicode.h"

#include <glib.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace bl {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string& out, char32_t c) {
  char buf[6];
  out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(c), buf)));
}

// The simple (one code point) form of the fold, for the natural order.
char32_t lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// One code point's full lower-case mapping in the root locale, on its own: no context rule
// (final sigma) depends on its neighbours, so a part of a name folds as it does in the name.
void append_folded(std::string& out, char32_t c) {
  // Two units hold any code point, as a surrogate pair at most; the unsafe macro checks no bounds.
  UChar one[2];
  std::int32_t one_length = 0;
  U16_APPEND_UNSAFE(one, one_length, static_cast<UChar32>(c));
  UChar folded[8];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(folded, 8, one, one_length, "", &status);
  if (U_FAILURE(status) || length > 8) return append_utf8(out, c);
  // The result can be longer than the input: U+0130 becomes "i" followed by the combining dot
  // U+0307, so every code point is written out.
  for (std::int32_t at = 0; at < length;) {
    UChar32 unit = 0;
    U16_NEXT_UNSAFE(folded, at, unit);
    append_utf8(out, static_cast<char32_t>(unit));
  }
}

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return g_unichar_isspace(static_cast<gunichar>(c));
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Walks a name one code point at a time; `c` is the current one, meaningless at the end.
struct Cursor {
  std::string_view rest;
  char32_t c = 0;
  std::size_t len = 0;

  explicit Cursor(std::string_view text) : rest(text) { decode(); }
  bool done() const { return rest.empty(); }
  void next() {
    rest.remove_prefix(len);
    decode();
  }
  void decode() {
    if (rest.empty()) return;
    const auto first = static_cast<unsigned char>(rest.front());
    if (first < 0x80) {
      c = first;
      len = 1;
    } else {
      len = decode_utf8(rest, c);
    }
  }
  bool digit() const { return !done() && is_digit(c); }
};

// Both at a digit. The longer run of digits is the greater number; at equal lengths the first
// differing digit decides.
int compare_whole(Cursor& l, Cursor& r) {
  // Remembers the first differing digit until both runs end. For 12 against 9 it is -1 after the
  // first digits, but the right run then ends first and 12 wins.
  int bias = 0;
  for (;;) {
    const bool ld = l.digit(), rd = r.digit();
    if (!ld && !rd) return bias;
    if (!ld) return -1;
    if (!rd) return 1;
    if (bias == 0 && l.c != r.c) bias = l.c < r.c ? -1 : 1;
    l.next();
    r.next();
  }
}

// Both at a digit, one of them "0": digit by digit, as the digits after a decimal point.
int compare_fraction(Cursor& l, Cursor& r) {
  // The first difference decides whatever the lengths: "05" sorts before "1". When one run is the
  // start of the other, the shorter sorts first.
  for (;;) {
    const bool ld = l.digit(), rd = r.digit();
    if (!ld && !rd) return 0;
    if (!ld) return -1;
    if (!rd) return 1;
    if (l.c != r.c) return l.c < r.c ? -1 : 1;
    l.next();
    r.next();
  }
}

}  // namespace

std::size_t decode_utf8(std::string_view bytes, char32_t& code_point) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Reads a byte before any length check, so callers must pass non-empty text.
  const unsigned char first = s[0];
  std::size_t len = 0;
  char32_t min = 0;
  if (first < 0x80) len = 1;
  else if ((first & 0xE0) == 0xC0) len = 2, min = 0x80;
  else if ((first & 0xF0) == 0xE0) len = 3, min = 0x800;
  else if ((first & 0xF8) == 0xF0) len = 4, min = 0x10000;
  bool valid = len != 0 && len <= n;
  // The shift leaves only the lead byte's payload bits: a length of 2 gives the mask 0x1F.
  char32_t cp = len == 1 ? first : (first & (0x7F >> len));
  for (std::size_t k = 1; valid && k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) valid = false;
    else cp = (cp << 6) | (s[k] & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: C0 AF would decode to 0x2F, below
  // the two-byte minimum of 0x80.
  if (valid && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
  code_point = valid ? cp : REPLACEMENT;
  // A bad sequence advances one byte, so a valid character right after it is still found. A
  // genuine U+FFFD has length 3, which is how callers tell the two apart.
  return valid ? len : 1;
}

std::string lower_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) {
      out += static_cast<char>(lower(first));
      text.remove_prefix(1);
      continue;
    }
    char32_t c = 0;
    const std::size_t len = decode_utf8(text, c);
    // An invalid byte is copied unchanged, so names that differ only in such bytes stay different.
    if (c == REPLACEMENT && len == 1) out += text.front();
    else append_folded(out, c);
    text.remove_prefix(len);
  }
  return out;
}

bool lower_text_contains(std::string_view text, std::string_view lowered) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return lower_text(text).find(lowered) != std::string::npos;
  // Folds only the `text` side, so `lowered` must already be lower-case. This path compares in
  // place, without building a lowered copy.
  const auto same = [](char t, char l) { return (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t) == l; };
  // With both views empty, search returns the end although an empty needle matches; the last test
  // covers that.
  return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(), same) != text.end() || lowered.empty();
}

// Spaces are skipped before each comparison, so "a b" and "ab" give 0: a zero result does not mean
// identical text.
int natural_compare_nocase(std::string_view a, std::string_view b) {
  Cursor l(a), r(b);
  for (;;) {
    while (!l.done() && is_space(l.c)) l.next();
    while (!r.done() && is_space(r.c)) r.next();
    if (l.done() || r.done()) return l.done() && r.done() ? 0 : (l.done() ? -1 : 1);
    if (l.digit() && r.digit()) {
      // A leading zero on either side switches to fraction order, which puts "01" before "1".
      const int result = l.c == '0' || r.c == '0' ? compare_fraction(l, r) : compare_whole(l, r);
      if (result != 0) return result;
      // Equal runs are fully consumed, so both cursors may now be at a space or the end and must
      // be checked again.
      continue;
    }
    const char32_t x = lower(l.c), y = lower(r.c);
    if (x != y) return x < y ? -1 : 1;
    l.next();
    r.next();
  }
}

bool is_unicode_white_space(char32_t c) {
  static constexpr std::array<char32_t, 17> others{0x85,   0xA0,   0x1680, 0x2028, 0x2029, 0x202F,
                                                   0x205F, 0x3000, 0x2000, 0x2001, 0x2002, 0x2003,
                                                   0x2004, 0x2005, 0x2006, 0x2007, 0x2008};
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x2009 || c == 0x200A ||
         std::ranges::find(others, c) != others.end();
}

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = begin;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    std::size_t length = decode_utf8(text.substr(at), c);
    if (!is_unicode_white_space(c)) {
      // `end` stays 0 until the first character that is not white space, so `begin` is set once.
      // For " a b " the bounds become 1 and 4, keeping the inner space.
      if (end == 0) begin = at;
      end = at + length;
    }
    at += length;
  }
  return end == 0 ? std::string() : std::string(text.substr(begin, end - begin));
}

}  // namespace bl
