// The content side of a search: which lines of a file hold the content, read in blocks.
//
// A file is looked at twice when it may hold a hit: first its bytes alone (the needle with
// memchr or memmem, or the expression over many lines at once), which settles most files; then, only for
// a file that may match, again from the start with its UTF-8 checked and its lines counted.
#include "tools/search_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/unicode.h"
#include "core/utf8.h"

namespace bl {

namespace {

constexpr std::size_t BLOCK = 1 << 20;
// An unfinished line of a plain search is tested as it is read once it holds more than this:
// the needle needs no more of it than its own length.
constexpr std::size_t PIECE = 1 << 20;

std::unique_ptr<RE2> compile(const std::string& pattern, bool case_sensitive, bool never_nl) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(case_sensitive);
  options.set_never_nl(never_nl);
  return std::make_unique<RE2>(pattern, options);
}

// Whether the expression finds a match in a line exactly where "(?m)" and the same expression
// find one in a text of lines: not when it names the ends of the whole text (\A, \z) or turns a
// flag off, which may be the multi-line one.
bool lines_at_once(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos || pattern.find("\\z") != std::string_view::npos) return false;
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
    const std::size_t end = pattern.find_first_of(":)", at + 2);
    if (pattern.substr(at + 2, end - (at + 2)).find('-') != std::string_view::npos) return false;
  }
  return true;
}

// Lower-cases each character on its own, as lower_text does, ASCII runs without decoding.
void lower_into(std::string_view text, std::string& out) {
  out.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t run_end = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                text.begin();
    const std::size_t from = out.size();
    out.resize(from + (run_end - at));
    std::transform(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(run_end),
                   out.begin() + static_cast<std::ptrdiff_t>(from),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    at = run_end;
    if (at == text.size()) break;
    const std::size_t len = std::max<std::size_t>(1, utf8_sequence_length(text, at));
    out += lower_text(text.substr(at, len));
    at += len;
  }
}

// How common a byte is in text, higher for more common: the lower-case letters in the order of
// their frequency in English above the space and line feed, then digits, capitals, punctuation,
// the bytes of other scripts and, least, control bytes.
int commonness(unsigned char c) {
  static constexpr std::string_view LETTERS = "zqjxkvbypgfwmucldrhsnioate";
  if (c == ' ') return 100;
  if (c >= 'a' && c <= 'z') return 70 + static_cast<int>(LETTERS.find(static_cast<char>(c)));
  if (c == '\n' || c == '\t') return 60;
  if (c >= '0' && c <= '9') return 40;
  if (c >= 'A' && c <= 'Z') return 35;
  if (std::string_view(".,-_/:;()'\"=").find(static_cast<char>(c)) != std::string_view::npos) return 30;
  if (c >= 0x80) return 25;
  return c < 0x20 ? 5 : 20;
}

// The needle's byte to look for first, or none when every one of them is a common letter or
// a space: then the whole needle is looked for at once.
std::optional<std::size_t> rare_byte(std::string_view needle) {
  std::optional<std::size_t> rarest;
  for (std::size_t i = 0; i < needle.size(); ++i)
    if (!rarest || commonness(static_cast<unsigned char>(needle[i])) <
                       commonness(static_cast<unsigned char>(needle[*rarest])))
      rarest = i;
  if (rarest && commonness(static_cast<unsigned char>(needle[*rarest])) >= 70) return std::nullopt;
  return rarest;
}

std::size_t find_all_at_once(std::string_view text, std::string_view needle) {
  const void* at = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
}

// Where the needle first starts in `text`, npos when nowhere. Its rare byte is looked for with
// memchr and the needle checked around each one found; a text where that byte turns out common
// goes back to memmem.
std::size_t find_needle(std::string_view text, const ContentTest& test) {
  const std::string_view needle = test.needle;
  if (!test.rare || text.size() < needle.size()) return find_all_at_once(text, needle);
  const std::size_t offset = *test.rare;
  const char byte = needle[offset];
  const char* const start = text.data();
  const char* const last = start + (text.size() - needle.size());  // the last place a match may start
  std::size_t misses = 0;
  for (const char* from = start; from <= last;) {
    const auto* seen = static_cast<const char*>(::memchr(from + offset, byte, static_cast<std::size_t>(last - from) + 1));
    if (!seen) return std::string_view::npos;
    const char* candidate = seen - offset;
    if (std::memcmp(candidate, needle.data(), needle.size()) == 0) return static_cast<std::size_t>(candidate - start);
    from = candidate + 1;
    // More than one miss in 256 bytes: memmem does better on this text.
    if (++misses > 16 && static_cast<std::size_t>(from - start) < misses * 256) {
      const std::size_t rest = find_all_at_once(std::string_view(from, text.size() - (from - start)), needle);
      return rest == std::string_view::npos ? rest : static_cast<std::size_t>(from - start) + rest;
    }
  }
  return std::string_view::npos;
}

bool found(std::string_view text, const ContentTest& test) { return find_needle(text, test) != std::string_view::npos; }

// Length of the start of `text` that ends on a character boundary at or before `at`.
std::size_t boundary_before(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The start of a hit's line given piece by piece (whole characters): from its first byte that
// is no ASCII white space, at most HIT_LINE_BYTES. Bytes are copied, never decoded: the
// trimming and the cut of what is shown wait until a row shows it.
class LineStart {
 public:
  explicit LineStart(HitLines lines) : kept_(lines == HitLines::Kept) {}
  void add(std::string_view piece) {
    if (!kept_ || text_.size() >= HIT_LINE_BYTES) return;
    if (text_.empty()) {
      const std::size_t first = piece.find_first_not_of(" \t\v\f\r");
      piece.remove_prefix(first == std::string_view::npos ? piece.size() : first);
    }
    const std::size_t room = HIT_LINE_BYTES - text_.size();
    if (piece.size() > room) piece = piece.substr(0, boundary_before(piece, room));
    text_ += piece;
  }
  std::optional<std::string> take() {
    if (!kept_) return std::nullopt;
    return std::exchange(text_, std::string());
  }
  void drop() { text_.clear(); }
  bool keeps() const { return kept_; }

 private:
  bool kept_;
  std::string text_;
};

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

 private:
  std::size_t checked_ = 0;
};

std::uint64_t line_feeds(std::string_view text) { return static_cast<std::uint64_t>(std::ranges::count(text, '\n')); }

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// One file's lines and hits, held until the file has turned out valid UTF-8.
class FileScan {
 public:
  FileScan(const ContentTest& test, std::string& lowered, HitLines lines)
      : test_(test), lowered_(lowered), text_(lines) {}

  // Whole lines: `region` ends with a line feed, its first line finishing an open one.
  void lines(std::string_view region) {
    if (region.empty()) return;
    std::size_t pos = 0;
    if (open_) {
      const std::size_t end = region.find('\n');
      close_open(without_carriage_return(region.substr(0, end)));
      pos = end + 1;
    }
    if (pos == region.size()) return;
    region.remove_prefix(pos);
    // The test looks at `tested`: the region itself, or its lower-cased copy, which has the
    // same line feeds; an original line is found again by its number when it is a hit.
    const bool lowering = !test_.re && !test_.case_sensitive;
    if (lowering) lower_into(region, lowered_);
    const std::string_view tested = lowering ? std::string_view(lowered_) : region;
    const bool skips = !test_.re || (test_.lines_re && region.find('\r') == std::string_view::npos);
    Original original{region};
    std::uint64_t index = 0;  // of the line at `at` within the region
    std::size_t at = 0;
    while (at < tested.size()) {
      if (skips) {
        const std::optional<std::size_t> next = first_candidate(tested.substr(at));
        if (!next) break;
        // The line holding the candidate (an empty match before a line feed ends that line).
        const std::size_t candidate = at + *next;
        const std::size_t start = candidate == 0 ? std::string_view::npos : tested.rfind('\n', candidate - 1);
        if (start != std::string_view::npos && start + 1 > at) {
          index += line_feeds(tested.substr(at, start + 1 - at));
          at = start + 1;
        }
        if (at == tested.size()) break;
      }
      const std::size_t end = tested.find('\n', at);
      const std::string_view line = without_carriage_return(tested.substr(at, end - at));
      if (test_.re ? RE2::PartialMatch(line, *test_.re) : found(line, test_)) {
        if (text_.keeps()) text_.add(without_carriage_return(lowering ? original.line(index) : line));
        add(line_no_ + index + 1);
      }
      ++index;
      at = end + 1;
    }
    line_no_ += line_feeds(region);
  }

  // The start of a line that goes on past what was read (a plain search only): whole
  // characters, not ending with a carriage return, which may be the line's end.
  void piece(std::string_view part) {
    open_ = true;
    text_.add(part);
    if (matched_) return;
    std::string_view tested = part;
    if (!test_.case_sensitive) {
      lower_into(part, lowered_);
      tested = lowered_;
    }
    // A match that began in the earlier pieces starts within their last `needle` bytes.
    const std::size_t need = test_.needle.size();
    matched_ = found(tail_ + std::string(tested.substr(0, need)), test_) || found(tested, test_);
    tail_ += tested.substr(tested.size() - std::min(tested.size(), need));
    if (tail_.size() > need) tail_.erase(0, tail_.size() - need);
  }

  // What follows the last line feed of the file (empty when the file ends with one).
  void last(std::string_view rest) {
    if (open_) close_open(without_carriage_return(rest));
    else if (!rest.empty()) lines(std::string(rest) + '\n');
  }

  std::vector<SearchHit> take() { return std::move(hits_); }

 private:
  // The lines of a region in the original text, reached by number from the last one asked for.
  struct Original {
    std::string_view region;
    std::uint64_t index = 0;
    std::size_t at = 0;
    std::string_view line(std::uint64_t wanted) {
      for (; index < wanted; ++index) at = region.find('\n', at) + 1;
      return region.substr(at, region.find('\n', at) - at);
    }
  };

  // Where the first match may lie in `text`, none when no line of it can match.
  std::optional<std::size_t> first_candidate(std::string_view text) const {
    if (!test_.re) {
      const std::size_t at = find_needle(text, test_);
      if (at == std::string_view::npos) return std::nullopt;
      return at;
    }
    re2::StringPiece match;
    if (!test_.lines_re->Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
    return match.data() - text.data();
  }

  void close_open(std::string_view end) {
    piece(end);
    if (matched_) add(line_no_ + 1);
    else text_.drop();
    ++line_no_;
    open_ = false;
    matched_ = false;
    tail_.clear();
  }

  void add(std::uint64_t line) { hits_.push_back({0, {}, static_cast<std::uint32_t>(line), text_.take()}); }

  const ContentTest& test_;
  std::string& lowered_;
  std::vector<SearchHit> hits_;
  std::uint64_t line_no_ = 0;  // lines finished
  LineStart text_;
  // The line being read in pieces.
  bool open_ = false;
  bool matched_ = false;
  std::string tail_;  // its tested bytes at the end of what was read
};

// An open regular file read in blocks. A short read that reaches the size the file had when it
// was opened is its end: the read that would only return 0 is spared (a file that grew since
// goes on being read).
class FileReader {
 public:
  FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // Up to `count` bytes into `into`: the count read (0 at the end), none when the read fails or
  // the run is cancelled.
  std::optional<std::size_t> read(char* into, std::size_t count, const std::atomic<bool>& cancel) {
    for (;;) {
      if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
      if (ended_) return 0;
      const ssize_t got = ::read(fd_, into, count);
      if (got >= 0) {
        done_ += static_cast<std::uint64_t>(got);
        ended_ = got == 0 || (static_cast<std::size_t>(got) < count && done_ == size_);
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) return std::nullopt;
    }
  }
  bool rewind() {
    done_ = 0;
    ended_ = false;
    return ::lseek(fd_, 0, SEEK_SET) == 0;
  }

 private:
  int fd_;
  std::uint64_t size_;
  std::uint64_t done_ = 0;
  bool ended_ = false;
};

// Makes `buffer` at least `size` bytes long; the bytes added are left as they come, since a
// read fills them.
void grow(std::string& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// Whether the rest of the open file holds `needle`, read in blocks that overlap by less than
// the needle.
std::optional<bool> holds(FileReader& file, const ContentTest& test, const std::atomic<bool>& cancel, std::string& buffer) {
  const std::size_t keep = test.needle.size() - 1;
  grow(buffer, keep + BLOCK);
  std::size_t filled = 0;
  for (;;) {
    const std::optional<std::size_t> got = file.read(buffer.data() + filled, BLOCK, cancel);
    if (!got) return std::nullopt;
    if (*got == 0) return false;
    filled += *got;
    if (found(std::string_view(buffer.data(), filled), test)) return true;
    const std::size_t rest = std::min(filled, keep);
    std::memmove(buffer.data(), buffer.data() + filled - rest, rest);
    filled = rest;
  }
}

// Whether some line of the rest of the open file may match the expression, looked for over many
// lines at once; text with carriage returns is left to the line by line test.
std::optional<bool> lines_may_match(FileReader& file, const RE2& lines_re, const std::atomic<bool>& cancel, std::string& buffer) {
  std::size_t filled = 0;
  for (;;) {
    grow(buffer, filled + BLOCK);  // an unfinished line is kept whole
    const std::optional<std::size_t> got = file.read(buffer.data() + filled, BLOCK, cancel);
    if (!got) return std::nullopt;
    const std::string_view fresh(buffer.data() + filled, *got);
    if (fresh.find('\r') != std::string_view::npos) return true;
    filled += *got;
    const std::string_view data(buffer.data(), filled);
    const std::size_t whole = *got == 0 ? filled : data.rfind('\n') + 1;
    if (whole > 0 && RE2::PartialMatch(data.substr(0, whole), lines_re)) return true;
    if (*got == 0) return false;
    std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
    filled -= whole;
  }
}

std::optional<std::vector<SearchHit>> read_lines(FileReader& file, const ContentTest& test, const std::atomic<bool>& cancel,
                                                 ScanBuffers& buffers, HitLines lines) {
  std::string& buffer = buffers.data;
  FileScan scan(test, buffers.lowered, lines);
  Utf8Check utf8;
  std::size_t filled = 0;
  for (;;) {
    grow(buffer, filled + BLOCK);  // a regular expression keeps a long line whole
    const std::optional<std::size_t> got = file.read(buffer.data() + filled, BLOCK, cancel);
    if (!got) return std::nullopt;
    filled += *got;
    const bool at_end = *got == 0;
    const std::string_view data(buffer.data(), filled);
    if (!utf8.feed(data, at_end)) return std::nullopt;
    const std::size_t whole = data.rfind('\n') + 1;  // 0 without a line feed
    scan.lines(data.substr(0, whole));
    std::string_view rest = data.substr(whole);
    if (at_end) {
      scan.last(rest);
      return scan.take();
    }
    std::size_t used = whole;
    if (!test.re && rest.size() > PIECE) {
      std::size_t cut = boundary_before(rest, rest.size() - 1);
      if (rest[cut - 1] == '\r') --cut;
      scan.piece(rest.substr(0, cut));
      used += cut;
    }
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    utf8.dropped(used);
    filled -= used;
  }
}

}  // namespace

Result<std::optional<ContentTest>> content_test(const std::optional<std::string>& content, bool use_regex,
                                                bool case_sensitive) {
  if (!content || content->empty()) return std::nullopt;
  ContentTest test;
  test.case_sensitive = case_sensitive;
  if (!use_regex) {
    test.needle = case_sensitive ? *content : lower_text(*content);
    test.rare = rare_byte(test.needle);
    return test;
  }
  test.re = compile(*content, case_sensitive, false);
  if (!test.re->ok()) return std::unexpected(test.re->error());
  if (lines_at_once(*content)) {
    test.lines_re = compile("(?m)" + *content, case_sensitive, true);
    if (!test.lines_re->ok()) test.lines_re.reset();
  }
  return test;
}

std::optional<std::string> search_pattern_error(const std::string& pattern, bool case_sensitive) {
  const Result<std::optional<ContentTest>> test = content_test(pattern, true, case_sensitive);
  if (test) return std::nullopt;
  return test.error();
}

std::optional<std::vector<SearchHit>> scan_file(int folder_fd, const char* name, const ContentTest& test,
                                                const std::atomic<bool>& cancel, ScanBuffers& buffers,
                                                HitLines lines) {
  // Non-blocking so that a file turned into a FIFO since the walk saw it cannot hang the run.
  const int fd = ::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileReader file(fd, static_cast<std::uint64_t>(st.st_size));
  const std::optional<std::vector<SearchHit>> hits = [&]() -> std::optional<std::vector<SearchHit>> {
    std::optional<bool> may_match = true;
    if (!test.re && test.case_sensitive && test.needle.size() <= BLOCK) may_match = holds(file, test, cancel, buffers.data);
    else if (test.lines_re) may_match = lines_may_match(file, *test.lines_re, cancel, buffers.data);
    if (!may_match) return std::nullopt;
    if (!*may_match) return std::vector<SearchHit>{};
    if (!file.rewind()) return std::nullopt;
    return read_lines(file, test, cancel, buffers, lines);
  }();
  // A file with one very long line leaves no more than a few blocks behind.
  if (buffers.data.capacity() > 4 * BLOCK) buffers.data = std::string();
  if (buffers.lowered.capacity() > 4 * BLOCK) buffers.lowered = std::string();
  return hits;
}

}  // namespace bl
