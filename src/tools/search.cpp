// The search engine: a walk below the root, a name mask, and a line test on file contents read
// in blocks.
#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/paths.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/walker.h"
#include "tools/case_map.h"
#include "tools/tools.h"

namespace bl {

namespace {

constexpr std::size_t BLOCK = 1 << 20;
// A line longer than this is tested in pieces that overlap by OVERLAP bytes, so that memory
// stays bounded; a pattern match longer than the overlap may then be missed.
constexpr std::size_t LINE_CAP = 1 << 20;
constexpr std::size_t OVERLAP = 64 << 10;

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c = 0;
    utf8.remove_prefix(decode_utf8(utf8, c));
    out.push_back(c);
  }
  return out;
}

// The line test of a content search.
class LineTest {
 public:
  LineTest(const SearchQuery& query) : case_sensitive_(query.case_sensitive) {
    if (!query.content || query.content->empty()) return;
    if (query.use_regex) {
      RE2::Options options;
      options.set_log_errors(false);
      options.set_case_sensitive(query.case_sensitive);
      auto re = std::make_unique<RE2>(*query.content, options);
      if (re->ok()) re_ = std::move(re);  // a pattern that does not compile: names only
      return;
    }
    needle_ = case_sensitive_ ? *query.content : lower_each(*query.content);
    plain_ = true;
  }
  bool active() const { return re_ || plain_; }
  // The exact text every matching line holds, when there is one: lines without it are skipped
  // without a look.
  std::optional<std::string_view> required() const {
    return plain_ && case_sensitive_ ? std::optional<std::string_view>(needle_) : std::nullopt;
  }
  bool matches(std::string_view line) const {
    if (re_) return RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *re_);
    if (case_sensitive_) return line.find(needle_) != std::string_view::npos;
    return lower_each(line).find(needle_) != std::string::npos;
  }

 private:
  bool case_sensitive_;
  bool plain_ = false;
  std::string needle_;
  std::unique_ptr<RE2> re_;
};

bool white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The line trimmed of white space at both ends, cut to its first 200 characters.
std::string hit_text(std::string_view line) {
  auto starts_white = [](std::string_view s) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(s, c);
    return std::pair{white(c), len};
  };
  while (!line.empty()) {
    const auto [is_white, len] = starts_white(line);
    if (!is_white) break;
    line.remove_prefix(len);
  }
  std::size_t end = line.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    if (!starts_white(line.substr(start, end - start)).first) break;
    end = start;
  }
  line = line.substr(0, end);
  std::size_t at = 0;
  for (std::size_t chars = 0; at < line.size() && chars < HIT_TEXT_CHARS; ++chars) {
    char32_t c = 0;
    at += decode_utf8(line.substr(at), c);
  }
  return std::string(line.substr(0, at));
}

// Checks UTF-8 as bytes arrive; a sequence cut by the end of a block waits for the next one.
class Utf8Check {
 public:
  // Checks `bytes` from where the last call stopped; false on an invalid sequence.
  bool feed(std::string_view bytes, bool at_end) {
    while (checked_ < bytes.size()) {
      // Plain ASCII eight bytes at a time.
      std::uint64_t word = 0;
      if (bytes.size() - checked_ >= sizeof word) {
        std::memcpy(&word, bytes.data() + checked_, sizeof word);
        if ((word & 0x8080808080808080ULL) == 0) {
          checked_ += sizeof word;
          continue;
        }
      }
      const auto first = static_cast<unsigned char>(bytes[checked_]);
      if (first < 0x80) {
        ++checked_;
        continue;
      }
      const std::size_t len = utf8_sequence_length(bytes, checked_);
      if (len == 0) {
        const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        // Possibly only cut short: wait for the rest unless nothing more comes.
        const std::string_view tail = bytes.substr(checked_ + 1);
        return !at_end && tail.size() + 1 < needed && first >= 0xC2 && first <= 0xF4 &&
               std::all_of(tail.begin(), tail.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; });
      }
      checked_ += len;
    }
    return true;
  }
  // The buffer lost its first `count` bytes.
  void dropped(std::size_t count) { checked_ -= std::min(checked_, count); }
  void reset() { checked_ = 0; }

 private:
  std::size_t checked_ = 0;
};

// One file's hits, held until the file has turned out valid UTF-8.
struct FileScan {
  const LineTest& test;
  std::vector<SearchHit> hits;  // without their path
  std::uint64_t line_no = 0;  // lines finished
  // A line longer than LINE_CAP, being tested piece by piece.
  bool long_line = false;
  bool long_matched = false;
  std::string long_text;

  void line(std::string_view text) {
    ++line_no;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (long_line) {
      if (!long_matched && test.matches(text)) long_matched = true;
      if (long_matched) add(long_text);
      long_line = false;
      long_matched = false;
      return;
    }
    if (test.matches(text)) add(hit_text(text));
  }
  // The first `text.size() - OVERLAP` bytes of an unfinished line are done with.
  void piece(std::string_view text) {
    if (!long_line) {
      long_line = true;
      long_text = hit_text(text.substr(0, std::min(text.size(), std::size_t{4} * HIT_TEXT_CHARS + 1024)));
    }
    if (!long_matched && test.matches(text)) long_matched = true;
  }
  void add(std::string text) {
    hits.push_back({{}, static_cast<std::uint32_t>(line_no), std::move(text)});
  }

  // Every whole line of `region` (which ends with a line feed or is empty).
  void lines(std::string_view region) {
    const auto required = test.required();
    while (!region.empty()) {
      if (required && !long_line) {
        const void* found = ::memmem(region.data(), region.size(), required->data(), required->size());
        if (!found) {
          line_no += static_cast<std::uint64_t>(std::count(region.begin(), region.end(), '\n'));
          return;
        }
        const auto hit = static_cast<std::size_t>(static_cast<const char*>(found) - region.data());
        const std::size_t start = region.rfind('\n', hit);
        if (start != std::string_view::npos) {
          line_no += static_cast<std::uint64_t>(std::count(region.begin(), region.begin() + start + 1, '\n'));
          region.remove_prefix(start + 1);
        }
      }
      const std::size_t end = region.find('\n');
      line(region.substr(0, end));
      region.remove_prefix(end + 1);
    }
  }
};

// Length of the start of `text` that ends on a character boundary at or before `at`.
std::size_t boundary_before(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Reads the next block of the open file after the `filled` bytes of `buffer`: the count read
// (0 at the end), none when the read fails or the run is cancelled.
std::optional<std::size_t> read_block(int fd, std::string& buffer, std::size_t filled, const std::atomic<bool>& cancel) {
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
    const ssize_t got = ::read(fd, buffer.data() + filled, BLOCK);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::nullopt;
  }
}

// Whether the rest of the open file holds `needle`, read in blocks that overlap by less than
// the needle; none when a read fails or the run is cancelled.
std::optional<bool> holds(int fd, std::string_view needle, const std::atomic<bool>& cancel, std::string& buffer) {
  const std::size_t keep = needle.size() - 1;
  std::size_t filled = 0;
  for (;;) {
    const std::optional<std::size_t> got = read_block(fd, buffer, filled, cancel);
    if (!got) return std::nullopt;
    if (*got == 0) return false;
    filled += *got;
    if (::memmem(buffer.data(), filled, needle.data(), needle.size()) != nullptr) return true;
    const std::size_t rest = std::min(filled, keep);
    std::memmove(buffer.data(), buffer.data() + filled - rest, rest);
    filled = rest;
  }
}

// The hits of one file (without their path), or none when it cannot be read, is not UTF-8 or
// the run was cancelled.
std::optional<std::vector<SearchHit>> scan_file(int folder_fd, const std::string& name, const LineTest& test,
                                                const std::atomic<bool>& cancel, std::string& buffer) {
  // Non-blocking so that a file turned into a FIFO since the walk saw it cannot hang the run.
  const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  buffer.resize(LINE_CAP + BLOCK);
  // Most files hold no hit: a look for the needle's bytes alone tells so, and only a file
  // that holds it is read again with its lines counted and its text checked.
  if (const auto needle = test.required(); needle && needle->size() < LINE_CAP) {
    const std::optional<bool> held = holds(fd, *needle, cancel, buffer);
    if (!held) return std::nullopt;
    if (!*held) return std::vector<SearchHit>{};
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  }

  FileScan scan{test};
  Utf8Check utf8;
  std::size_t filled = 0;
  for (;;) {
    const std::optional<std::size_t> got = read_block(fd, buffer, filled, cancel);
    if (!got) return std::nullopt;
    filled += *got;
    const bool at_end = *got == 0;
    const std::string_view data(buffer.data(), filled);
    if (!utf8.feed(data, at_end)) return std::nullopt;
    const void* last_feed = ::memrchr(data.data(), '\n', data.size());
    const std::size_t whole = last_feed ? static_cast<const char*>(last_feed) - data.data() + 1 : 0;
    scan.lines(data.substr(0, whole));
    std::size_t rest = filled - whole;
    if (at_end) {
      if (rest > 0 || scan.long_line) scan.line(data.substr(whole));
      return std::move(scan.hits);
    }
    std::size_t keep_from = whole;
    if (rest > LINE_CAP) {  // an unfinished long line: test it and keep only the overlap
      scan.piece(data.substr(whole));
      keep_from = whole + boundary_before(data.substr(whole), rest - OVERLAP);
      rest = filled - keep_from;
    }
    std::memmove(buffer.data(), buffer.data() + keep_from, rest);
    utf8.dropped(keep_from);
    filled = rest;
  }
}

template <typename Char>
bool wildcard_match_units(std::basic_string_view<Char> pattern, std::basic_string_view<Char> text) {
  // The last star and where its run would end next: one backtracking point is enough for
  // patterns of "*" and "?" and keeps the match linear in practice.
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == Char('*')) {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == Char('?') || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star) {
      p = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == Char('*')) ++p;
  return p == pattern.size();
}

bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct Run {
  SearchQuery& query;
  LineTest test;
  std::u32string mask;
  bool has_mask = false;
  // The lower-case mask as bytes when it is all ASCII: ASCII names are then matched without
  // being decoded (their Unicode lower case is the ASCII one).
  std::optional<std::string> ascii_mask;
  std::string lowered;  // room for an ASCII name in lower case
  std::uint64_t files = 0;
  std::uint64_t hits = 0;
  std::string buffer;

  explicit Run(SearchQuery& q) : query(q), test(q) {
    if (q.mask && !q.mask->empty()) {
      const std::string lower = lower_each(*q.mask);
      mask = to_u32(lower);
      has_mask = true;
      if (ascii(lower)) ascii_mask = lower;
    }
  }
  bool cancelled() const { return query.cancel && query.cancel->load(std::memory_order_relaxed); }

  bool mask_matches(const std::string& name) {
    if (ascii_mask && ascii(name)) {
      lowered.resize(name.size());
      std::transform(name.begin(), name.end(), lowered.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      return wildcard_match_units<char>(*ascii_mask, lowered);
    }
    return wildcard_match(mask, to_u32(lower_each(display_text(name))));
  }

  WalkAnswer entry(const WalkEntry& e) {
    if (cancelled()) return WalkAnswer::Stop;
    if (e.kind != EntryKind::File) return WalkAnswer::Continue;
    if (has_mask && !mask_matches(e.name)) return WalkAnswer::Continue;
    if (++files % SEARCH_PROGRESS_EVERY == 0) query.sender.send({SearchEvent::Progress{files}});
    if (!test.active()) {
      ++hits;
      query.sender.send({SearchEvent::Hit{{join_path(query.root, e.relative), std::nullopt, std::nullopt}}});
      return WalkAnswer::Continue;
    }
    static const std::atomic<bool> never{false};
    auto found = scan_file(e.folder_fd, e.name, test, query.cancel ? *query.cancel : never, buffer);
    if (!found) return cancelled() ? WalkAnswer::Stop : WalkAnswer::Continue;
    if (found->empty()) return WalkAnswer::Continue;
    const std::string path = join_path(query.root, e.relative);
    for (SearchHit& hit : *found) {
      ++hits;
      hit.path = path;
      query.sender.send({SearchEvent::Hit{std::move(hit)}});
      if (cancelled()) return WalkAnswer::Stop;
    }
    return WalkAnswer::Continue;
  }
};

}  // namespace

bool wildcard_match(std::u32string_view pattern, std::u32string_view text) {
  return wildcard_match_units(pattern, text);
}


void search_worker(SearchQuery query) {
  std::optional<Run> run;
  try {
    run.emplace(query);
    WalkVisitor visitor;
    visitor.entry = [&](const WalkEntry& e) { return run->entry(e); };
    WalkOptions options;
    options.details = WalkDetails::Folders;  // a file's kind is all the run needs of the walk
    options.cross_devices = CrossDevices::DescendMounts;
    (void)walk(query.root, visitor, options);
  } catch (...) {
    // Done still goes out, with the counts reached.
  }
  query.sender.send({SearchEvent::Done{run ? run->files : 0, run ? run->hits : 0}});
}

}  // namespace bl
