// Find and replace, go to line, and the figures of the gutter and the status bar.
#include <re2/re2.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/format.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "editor/editor.h"

namespace bl {

namespace {

constexpr std::uint32_t INSIDE = std::numeric_limits<std::uint32_t>::max();

std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  char32_t c = 0;
  return at < text.size() ? decode_utf8(text.substr(at), c) : 1;
}

bool on_boundary(const TextBuffer& text, std::size_t at) {
  return at == 0 || at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

bool valid_range(const TextBuffer& text, const ByteRange& r) {
  return r.first <= r.second && r.second <= text.size() && on_boundary(text, r.first) && on_boundary(text, r.second);
}

// Every character lower-cased by its full mapping (on its own, but for the final sigma), with,
// for each byte of the lowered text, the original byte where that character's expansion starts
// (INSIDE within one).
struct Lowered {
  std::string text;
  std::vector<std::uint32_t> origin;  // empty: the same offsets as the original (ASCII only)
};

constexpr char32_t CAPITAL_SIGMA = 0x03A3;

char32_t char_at(std::string_view text, std::size_t at) {
  char32_t c = 0;
  decode_utf8(text.substr(at), c);
  return c;
}

// The full lowercase mapping's one rule that looks at neighbours (Final_Sigma): a capital sigma
// after a cased letter and not before one, case-ignorable characters skipped, ends a word.
bool ends_word(std::string_view text, std::size_t at, std::size_t len) {
  const auto cased = [](char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED) != 0; };
  const auto ignorable = [](char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_IGNORABLE) != 0;
  };
  bool after_cased = false;
  for (std::size_t i = at; i > 0;) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    const char32_t c = char_at(text, i);
    if (ignorable(c)) continue;
    after_cased = cased(c);
    break;
  }
  if (!after_cased) return false;
  for (std::size_t i = at + len; i < text.size();) {
    char32_t c = 0;
    i += decode_utf8(text.substr(i), c);
    if (!ignorable(c)) return !cased(c);
  }
  return true;
}

// Whether a capital sigma is lowered by the letters around it, which may lie anywhere in the text;
// a query holding no sigma is found alike in either of its lowercase forms (both two bytes).
enum class FinalSigma : std::uint8_t { Matters, Ignored };

// Bytes [from, to) of `text` lowered, the origins being offsets of the whole text; the final
// sigma, when it matters, looks at the whole text around it.
Lowered lower_for_search(std::string_view text, std::size_t from, std::size_t to, FinalSigma sigma = FinalSigma::Matters) {
  Lowered out;
  const std::string_view part = text.substr(from, to - from);
  const bool ascii = std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  out.text.reserve(part.size());
  if (ascii) {
    for (const char c : part) out.text += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return out;
  }
  out.origin.reserve(part.size() + 1);
  std::unordered_map<char32_t, std::string> cache;
  for (std::size_t i = from; i < to;) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(text.substr(i, to - i), c);
    std::string_view lowered;
    std::string ascii_one;
    if (c < 0x80) {
      ascii_one = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      lowered = ascii_one;
    } else if (c == CAPITAL_SIGMA) {
      lowered = sigma == FinalSigma::Matters && ends_word(text, i, len) ? "\xCF\x82" : "\xCF\x83";  // final sigma, sigma
    } else {
      auto [it, added] = cache.try_emplace(c);
      if (added) icu::UnicodeString(static_cast<UChar32>(c)).toLower(icu::Locale::getRoot()).toUTF8String(it->second);
      lowered = it->second;
    }
    out.text += lowered;
    out.origin.push_back(static_cast<std::uint32_t>(i));
    out.origin.insert(out.origin.end(), lowered.size() - 1, INSIDE);
    i += len;
  }
  out.origin.push_back(static_cast<std::uint32_t>(to));
  return out;
}

// What a plain query looks for: the query itself, or lowered when case does not count.
struct PlainNeedle {
  std::string text;
  bool case_sensitive = false;
  // The most bytes of the text a match can cover: a character lowers to one byte or more.
  std::size_t reach() const { return case_sensitive ? text.size() : 4 * text.size(); }
};

PlainNeedle plain_needle(std::string_view query, bool case_sensitive) {
  return {case_sensitive ? std::string(query) : lower_for_search(query, 0, query.size()).text, case_sensitive};
}

bool holds_sigma(const PlainNeedle& needle) {
  return !needle.case_sensitive &&
         (needle.text.find("\xCF\x82") != std::string::npos || needle.text.find("\xCF\x83") != std::string::npos);
}

// The matches of the left-to-right scan started at `from` (a character boundary) that start
// before `until`; only the text those matches can reach is read (but for a sigma in the query).
std::vector<ByteRange> plain_matches(const TextBuffer& buffer, const PlainNeedle& needle, std::size_t from,
                                     std::size_t until) {
  std::vector<ByteRange> out;
  const bool sigma = holds_sigma(needle);
  std::size_t to = std::min(buffer.size(), until + needle.reach());
  while (!on_boundary(buffer, to)) ++to;
  const std::string_view text = sigma ? buffer.whole() : buffer.window(from, to).substr(0, to);
  if (needle.case_sensitive) {
    for (std::size_t at = from; (at = text.find(needle.text, at)) != std::string_view::npos && at < until;
         at += needle.text.size())
      out.emplace_back(at, at + needle.text.size());
    return out;
  }
  const Lowered hay = lower_for_search(text, from, to, sigma ? FinalSigma::Matters : FinalSigma::Ignored);
  const auto original = [&](std::size_t at) -> std::uint32_t {
    return hay.origin.empty() ? static_cast<std::uint32_t>(from + at) : hay.origin[at];
  };
  for (std::size_t at = 0; (at = hay.text.find(needle.text, at)) != std::string::npos;) {
    const std::uint32_t start = original(at), end = original(at + needle.text.size());
    // Only whole characters of the text: never half of a character's lowered expansion.
    if (start == INSIDE || end == INSIDE) {
      ++at;
      continue;
    }
    if (start >= until) break;
    out.emplace_back(start, end);
    at += needle.text.size();
  }
  return out;
}

// The first match at or after `from`, the text read in growing pieces.
std::optional<ByteRange> next_plain_match(const TextBuffer& text, const PlainNeedle& needle, std::size_t from) {
  for (std::size_t piece = std::max<std::size_t>(needle.reach(), 4096);; piece *= 2) {
    const std::size_t until = std::min(text.size(), from + piece);
    const std::vector<ByteRange> found = plain_matches(text, needle, from, until);
    if (!found.empty()) return found.front();
    if (until == text.size()) return std::nullopt;
  }
}

// A lowered sigma depends on the letters around it, however far: a query holding one is
// found again in the whole text after an edit, as is a regular expression.
bool needs_whole_text(const EditorState& state, const PlainNeedle& needle) {
  return state.use_regex || holds_sigma(needle);
}

std::vector<ByteRange> regex_matches(std::string_view text, const std::string& query, bool case_sensitive) {
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 re(case_sensitive ? query : "(?i)" + query, options);
  std::vector<ByteRange> out;
  if (!re.ok()) return out;
  re2::StringPiece whole(text.data(), text.size()), found;
  for (std::size_t at = 0; at <= text.size();) {
    if (!re.Match(whole, at, text.size(), RE2::UNANCHORED, &found, 1)) break;
    const auto start = static_cast<std::size_t>(found.data() - text.data());
    const std::size_t end = start + found.size();
    out.emplace_back(start, end);
    // An empty match steps past one character, so the search always moves on.
    at = end > start ? end : start + utf8_length_at(text, start);
  }
  return out;
}

// The first match from index `from` on that ends after byte `at`.
std::size_t first_ending_after(const MatchList& matches, std::size_t from, std::size_t at) {
  std::size_t low = from, high = matches.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (matches[mid].second <= at) low = mid + 1;
    else high = mid;
  }
  return low;
}

// The matches stored off start at index `to` instead, each keeping its place in the text: only
// those between the two indices are rewritten (none or a few while typing in one place).
void move_boundary(MatchList& matches, std::size_t to) {
  if (matches.moved_by != 0) {
    for (std::size_t i = matches.moved_from; i < to; ++i) matches.stored[i] = matches[i];
    for (std::size_t i = to; i < matches.moved_from; ++i)
      matches.stored[i] = {matches.stored[i].first - matches.moved_by, matches.stored[i].second - matches.moved_by};
  }
  matches.moved_from = to;
}

// The keyboard stays where it is: a match found from the find field leaves the field typing.
void select_range(EditorState& state, const ByteRange& range) {
  state.area.selection = TextSelection{range.first, range.second};
  state.area.wanted_x.reset();
  state.area.scroll_to_cursor = true;
}

// The current match when it still fits the text on character boundaries.
std::optional<ByteRange> usable_current(const EditorState& state) {
  if (state.read_only || state.current_match >= state.matches.size()) return std::nullopt;
  const ByteRange r = state.matches[state.current_match];
  if (!valid_range(state.buffer, r)) return std::nullopt;
  return r;
}

}  // namespace

std::vector<ByteRange> MatchList::ranges() const {
  std::vector<ByteRange> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

void find_matches(EditorState& state) {
  state.matches = {};
  state.current_match = 0;
  if (state.find_query.empty()) return;
  state.matches.stored =
      state.use_regex ? regex_matches(state.buffer.whole(), state.find_query, state.case_sensitive)
                      : plain_matches(state.buffer, plain_needle(state.find_query, state.case_sensitive), 0,
                                      state.buffer.size());
}

void find_matches_after_change(EditorState& state, std::size_t at, std::size_t removed, std::size_t inserted) {
  if (state.find_query.empty()) return find_matches(state);
  const PlainNeedle needle = plain_needle(state.find_query, state.case_sensitive);
  if (needs_whole_text(state, needle)) return find_matches(state);
  // The list is changed where it stands: a new one of a large list each keystroke costs more
  // than the search near the edit.
  MatchList& matches = state.matches;
  const TextBuffer& text = state.buffer;
  const std::size_t edit_end = at + inserted;
  // Matches ending before the edit stay; the scan starts again after them, but no further back
  // than where a match reaching the edit can start.
  const std::size_t kept = first_ending_after(matches, 0, at);
  std::size_t from = kept == 0 ? 0 : matches[kept - 1].second;
  if (at > from + needle.reach()) {
    from = at - needle.reach();
    while (!on_boundary(text, from)) ++from;
  }
  std::vector<ByteRange> fresh = plain_matches(text, needle, from, edit_end);
  // Past the edit the text is the old one moved: once the scan stands where the old scan stood
  // outside a match, the old matches from there on hold, moved.
  std::size_t scan = std::max(edit_end, fresh.empty() ? 0 : fresh.back().second);
  std::size_t reused = matches.size();  // the first old match that holds
  for (;;) {
    const std::size_t old_scan = scan - inserted + removed;
    const std::size_t next_old = first_ending_after(matches, kept, old_scan);
    if (next_old == matches.size() || matches[next_old].first >= old_scan) {
      reused = next_old;
      break;
    }
    const std::optional<ByteRange> next = next_plain_match(text, needle, scan);
    if (!next) break;
    fresh.push_back(*next);
    scan = next->second;
  }
  // The old matches from `reused` on hold, moved by the edit: they are stored off by one more
  // move, and those before them are stored where they are, so the found ones take their place.
  move_boundary(matches, reused);
  matches.moved_by += inserted - removed;
  std::vector<ByteRange>& stored = matches.stored;
  const auto at_index = [&](std::size_t i) { return stored.begin() + static_cast<std::ptrdiff_t>(i); };
  const std::size_t gone = reused - kept;
  if (fresh.size() < gone) stored.erase(at_index(kept + fresh.size()), at_index(reused));
  else stored.insert(at_index(reused), fresh.begin() + static_cast<std::ptrdiff_t>(gone), fresh.end());
  std::copy_n(fresh.begin(), std::min(gone, fresh.size()), at_index(kept));
  matches.moved_from = kept + fresh.size();
  state.current_match = 0;
}

void next_match(EditorState& state, bool forward) {
  const std::size_t n = state.matches.size();
  if (n == 0) return;
  state.current_match = forward ? (state.current_match + 1) % n : (state.current_match + n - 1) % n;
  if (const ByteRange r = state.matches[state.current_match]; valid_range(state.buffer, r)) select_range(state, r);
}

void replace_one(EditorState& state) {
  const auto r = usable_current(state);
  if (!r) return;
  replace_text(state, r->first, r->second - r->first, state.replace_text);
}

void replace_all(EditorState& state) {
  if (state.read_only || state.matches.empty()) return;
  std::vector<ByteRange> ranges;
  for (std::size_t i = 0; i < state.matches.size(); ++i) {
    const ByteRange r = state.matches[i];
    if ((ranges.empty() || r.first >= ranges.back().second) && valid_range(state.buffer, r)) ranges.push_back(r);
  }
  replace_ranges(state, ranges, state.replace_text);
}

std::optional<std::uint64_t> parse_line_number(std::string_view typed) {
  std::string_view text = trim_ascii(typed);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

std::optional<std::size_t> line_start(std::string_view text, std::uint64_t line) {
  std::size_t at = 0;
  for (std::uint64_t n = 1; n < line; ++n) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) return std::nullopt;
    at = lf + 1;
  }
  return at;
}

void go_to_typed_line(EditorState& state) {
  const auto line = parse_line_number(state.goto_line_text);
  if (!line) return;
  const auto at = line_start(state.buffer.whole(), *line);
  if (!at) return;
  select_range(state, {*at, *at});
  state.goto_shown = false;
  state.focus_text = true;  // the bar is gone: the text takes the keyboard
}

std::size_t gutter_digits(std::size_t lines) {
  std::size_t digits = 1;
  for (; lines >= 10; lines /= 10) ++digits;
  return digits;
}

LineColumn cursor_position(std::string_view text, std::size_t cursor) {
  LineColumn at;
  const std::size_t end = std::min(cursor, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;
    if (b == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

std::string position_text(LineColumn at) {
  return fmt::format(fmt::runtime(tr("Ln {}, Col {}", "L {}, C {}")), at.line, at.column);
}

std::string size_text(std::uint64_t bytes) { return format_size(bytes); }

std::string lines_size_text(std::size_t lines, std::uint64_t bytes) {
  return fmt::format(fmt::runtime(tr("{} lines - {}", "{} lignes - {}")), lines, size_text(bytes));
}

std::string too_large_text(std::string_view name, std::uint64_t size) {
  constexpr Text HEAD{"{} is {}, the editing limit is {}. Beyond that, ", "{} pese {}, la limite d'edition est a {}. Au-dela, "};
  constexpr Text TAIL{" recomputes the layout of the entire text on every keystroke and the window would become unusable.",
                      " recalcule la mise en page du texte entier a chaque frappe et la fenetre deviendrait inutilisable."};
  return fmt::format(fmt::runtime(tr(HEAD)), name, size_text(size), size_text(EDIT_LIMIT)) + "Dear ImGui" + tr(TAIL);
}

}  // namespace bl
