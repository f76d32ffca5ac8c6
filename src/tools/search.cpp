// The search engine: a walk below the root and a name mask; the files whose contents are
// searched go to reader threads, and their hits come back in walk order.
#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <thread>

#include "core/paths.h"
#include "core/unicode.h"
#include "platform/walker.h"
#include "tools/case_map.h"
#include "tools/search_readers.h"
#include "tools/search_scan.h"
#include "tools/tools.h"

namespace bl {

namespace {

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

// Folders kept open for files given to the pool and not yet taken back, well below the
// usual limit of 1024 descriptors.
constexpr std::size_t MOST_FOLDERS_OUT = 64;

// Files gathered before they go to the readers at once, and the most entries walked meanwhile.
constexpr std::size_t HAND_OVER = 16;
constexpr std::uint64_t HAND_OVER_ENTRIES = 256;

std::size_t reader_count(std::size_t asked) {
  if (asked > 0) return asked;
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Run {
  SearchQuery& query;
  // The content test of the walk's own thread; none for a name-only search, an error when the
  // pattern does not compile, which searches nothing.
  Result<std::optional<ContentTest>> test;
  std::size_t readers;
  std::optional<ReaderPool> pool;  // from the first file to read, when there are several readers
  std::uint64_t given = 0;  // files given to the pool
  std::vector<FileJob> batch;  // files gathered for the pool, not given yet
  std::uint64_t entries = 0;   // of every kind, given by the walk
  std::shared_ptr<const OpenFolder> folder;  // the folder of the last file given to the pool
  std::string folder_relative;
  std::deque<std::uint64_t> folder_starts;  // the first file given of each folder opened
  std::u32string mask;
  bool has_mask = false;
  // The lower-case mask as bytes when it is all ASCII: ASCII names are then matched without
  // being decoded (their Unicode lower case is the ASCII one).
  std::optional<std::string> ascii_mask;
  std::string lowered;  // room for an ASCII name in lower case
  std::uint64_t files = 0;
  std::uint64_t hits = 0;
  ScanBuffers buffers;

  explicit Run(SearchQuery& q)
      : query(q), test(content_test(q.content, q.use_regex, q.case_sensitive)), readers(reader_count(q.readers)) {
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

  // Sends one file's hits; false when the run was cancelled meanwhile.
  bool send(std::vector<SearchHit> found) {
    for (SearchHit& hit : found) {
      ++hits;
      query.sender.send({SearchEvent::Hit{std::move(hit)}});
      if (cancelled()) return false;
    }
    return true;
  }

  // The hits of the files the pool has read, in walk order, up to the first still being read.
  bool send_read() {
    for (std::vector<SearchHit>& found : pool->take_read())
      if (!send(std::move(found))) return false;
    return true;
  }
  // The same, once the oldest file out has been read.
  bool send_oldest() { return hand_over() && take_oldest() && send_read(); }
  // Waits for the oldest file given and sends its hits.
  bool take_oldest() {
    std::optional<std::vector<SearchHit>> found = pool->take_oldest();
    return !found || send(std::move(*found));
  }
  // Gives the files gathered to the pool, once it has room for them.
  bool hand_over() {
    if (batch.empty()) return true;
    while (!pool->room_for(batch.size()))
      if (!take_oldest()) return false;
    given += batch.size();
    pool->give(std::move(batch));
    batch.clear();
    return true;
  }
  // Whether files given or gathered have not been taken back yet.
  bool out() const { return pool && (!batch.empty() || pool->pending() > 0); }

  // The walk's folder of `e`, shared with the readers of its files; none when no descriptor
  // is left to keep it open. The folders out stay few, whatever the tree.
  std::optional<std::shared_ptr<const OpenFolder>> open_folder(const WalkEntry& e) {
    const std::string_view relative = std::string_view(e.relative).substr(0, e.relative.size() - e.name.size());
    if (folder && relative == folder_relative) return folder;
    for (;;) {
      const std::uint64_t taken = given - pool->pending();
      while (!folder_starts.empty() && folder_starts.front() < taken) folder_starts.pop_front();
      if (folder_starts.size() < MOST_FOLDERS_OUT) break;
      if (!send_oldest()) return std::nullopt;
    }
    const int fd = ::fcntl(e.folder_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    folder = std::make_shared<const OpenFolder>(fd);
    folder_relative = relative;
    folder_starts.push_back(given + batch.size());
    return folder;
  }

  // Reads the file on the walk's thread, once every file before it has been sent.
  bool read_here(const WalkEntry& e, const std::string& path) {
    while (out())
      if (!send_oldest()) return false;
    static const std::atomic<bool> never{false};
    std::optional<std::vector<SearchHit>> found =
        scan_file(e.folder_fd, e.name.c_str(), **test, query.cancel ? *query.cancel : never, buffers);
    if (!found) return !cancelled();
    for (SearchHit& hit : *found) hit.path = path;
    return send(std::move(*found));
  }

  bool read(const WalkEntry& e) {
    std::string path = join_path(query.root, e.relative);
    if (readers == 1) return read_here(e, path);
    if (!pool) {
      std::vector<ContentTest> tests;
      for (std::size_t i = 0; i < readers; ++i)
        tests.push_back(std::move(**content_test(query.content, query.use_regex, query.case_sensitive)));
      pool.emplace(std::move(tests), query.cancel);
    }
    const std::optional<std::shared_ptr<const OpenFolder>> shared = open_folder(e);
    if (!shared) return false;
    if (!*shared) return read_here(e, path);
    batch.push_back({*shared, e.name, std::move(path)});
    if (batch.size() < HAND_OVER) return true;
    return hand_over() && send_read();
  }

  WalkAnswer entry(const WalkEntry& e) {
    if (!test || cancelled()) return WalkAnswer::Stop;
    // However few names the mask lets through, the files gathered go to the readers and the
    // hits read go out while the walk goes on.
    if (++entries % HAND_OVER_ENTRIES == 0 && out() && !(hand_over() && send_read())) return WalkAnswer::Stop;
    if (e.kind != EntryKind::File) return WalkAnswer::Continue;
    if (has_mask && !mask_matches(e.name)) return WalkAnswer::Continue;
    if (++files % SEARCH_PROGRESS_EVERY == 0) query.sender.send({SearchEvent::Progress{files}});
    if (!*test) {
      ++hits;
      query.sender.send({SearchEvent::Hit{{join_path(query.root, e.relative), std::nullopt, std::nullopt}}});
      return WalkAnswer::Continue;
    }
    return read(e) ? WalkAnswer::Continue : WalkAnswer::Stop;
  }

  // The hits of the files still being read, unless the run was cancelled; then Done.
  void finish() {
    if (!cancelled()) {
      while (out())
        if (!send_oldest()) break;
    }
    query.sender.send({SearchEvent::Done{files, hits}});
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
  if (run) run->finish();
  else query.sender.send({SearchEvent::Done{0, 0}});
}

}  // namespace bl
