// The search engine: several threads walk the tree below the root, each a walk of its own
// over part of it, and read the files whose names match as they meet them; their results go
// out in the order of one walk of the whole tree.
//
// A folder met just below a part's own folder becomes a part of its own, queued for whichever
// thread is free first: a walker taken off its core by a busy machine holds back no folders
// but the one it is in. A run of files of one folder goes to another thread to be read when one
// is idle. Each part writes to its own ordered stream (search_order.h), so the order never
// depends on which thread was quicker. A walker waiting for room in the results walks the
// queued part they wait for, should it be queued: every thread may be waiting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/paths.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "platform/walker.h"
#include "tools/search_order.h"
#include "tools/search_scan.h"
#include "tools/search.h"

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

// Each walking thread keeps its own folders open (the walker keeps a few dozen whatever the
// depth), so their number bounds the descriptors a run holds.
constexpr std::size_t MOST_THREADS = 16;
// Parts queued at once per thread: each holds its folder open.
constexpr std::size_t QUEUED_PER_THREAD = 2;
// How long a walker waits for room in the results before it looks whether the part they wait
// for is still queued.
constexpr std::chrono::milliseconds ROOM_LOOK = std::chrono::milliseconds(50);
// Parts split off no deeper than this, which bounds the folders a part must check for loops
// above its own folder; below it a part walks on alone.
constexpr int MOST_SPLIT_DEPTH = 64;
// Files of one folder handed to another thread at once.
constexpr std::size_t HAND_OVER = 16;
// Counted files a thread keeps before it adds them to its stream, and entries walked meanwhile:
// files with hits are added at once.
constexpr std::size_t KEPT = 32;
constexpr std::uint64_t ADD_EVERY_ENTRIES = 256;

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::size_t thread_count(std::size_t asked) {
  if (asked > 0) return asked;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MOST_THREADS);
}

// A folder above a part's own, which its walker does not know of.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  std::shared_ptr<const Ancestor> up;
};

bool above(const std::shared_ptr<const Ancestor>& from, const struct stat& st) {
  for (const Ancestor* a = from.get(); a != nullptr; a = a->up.get())
    if (a->dev == st.st_dev && a->ino == st.st_ino) return true;
  return false;
}

// A part of the walk: a folder's whole tree, or some of the files of a folder.
struct Part {
  int fd = -1;            // the folder, owned
  std::string relative;   // of the folder from the root, "" for the root
  int depth = 0;          // of the folder below the root
  std::shared_ptr<const Ancestor> above;  // the folders above it
  std::vector<std::string> files;  // names in the folder; none: its whole tree
  std::shared_ptr<ResultStream> out;
};

enum class QueuedFor { AnIdleThread, AnyThread };

// What the threads of one run share.
struct Search {
  const SearchQuery& query;
  std::size_t threads;
  std::u32string mask;
  bool has_mask = false;
  // The lower-case mask as bytes when it is all ASCII: ASCII names are then matched without
  // being decoded (their Unicode lower case is the ASCII one).
  std::optional<std::string> ascii_mask;
  OrderedResults results;
  // One mount table for every part's walk, read at the first mount any of them meets.
  std::shared_ptr<MountKinds> mount_kinds = std::make_shared<MountKinds>();

  std::mutex mutex;
  std::condition_variable work;  // a part was queued, or the last part ended
  std::deque<Part> queued;       // the oldest first, taken first: the walk stays near its order
  // Both changed under `mutex`, read without it to tell cheaply whether to split.
  std::atomic<std::size_t> idle{0};  // threads waiting for a part
  std::atomic<std::size_t> queued_count{0};
  std::size_t active = 0;        // parts being walked

  explicit Search(const SearchQuery& q)
      : query(q), threads(thread_count(q.threads)), results(q.sender, q.cancel, q.root) {
    if (q.mask && !q.mask->empty()) {
      const std::string lower = lower_text(*q.mask);
      mask = to_u32(lower);
      has_mask = true;
      if (ascii(lower)) ascii_mask = lower;
    }
  }
  bool cancelled() const { return query.cancel && query.cancel->load(std::memory_order_relaxed); }
  // Whether a thread waits that no queued part has claimed yet.
  bool spare() {
    return idle.load(std::memory_order_relaxed) > queued_count.load(std::memory_order_relaxed) && results.room() &&
           !cancelled();
  }
  void queue(Part part) {
    queued.push_back(std::move(part));
    queued_count.store(queued.size(), std::memory_order_relaxed);
  }
  // Whether a folder met may become a part of its own.
  bool queue_room() {
    return queued_count.load(std::memory_order_relaxed) < threads * QUEUED_PER_THREAD && results.room() &&
           !cancelled();
  }
  // Queues `part` for a thread that waits for it, or for any thread while the queue has room;
  // else gives it back.
  std::optional<Part> try_queue(Part part, QueuedFor taker) {
    {
      std::lock_guard lock(mutex);
      const bool wanted = taker == QueuedFor::AnyThread ? queued.size() < threads * QUEUED_PER_THREAD
                                                        : idle.load(std::memory_order_relaxed) > queued.size();
      if (!wanted) return part;
      queue(std::move(part));
    }
    work.notify_one();
    return std::nullopt;
  }
  Part take(std::deque<Part>::iterator at) {
    Part part = std::move(*at);
    queued.erase(at);
    queued_count.store(queued.size(), std::memory_order_relaxed);
    ++active;
    return part;
  }
  void ended() {
    if (--active == 0 && queued.empty()) work.notify_all();
  }
  // The queued part whose results are sent next, taken; none when it is not queued.
  std::optional<Part> take_sent_next() {
    std::lock_guard lock(mutex);
    const ResultStream* next = results.sent_next();
    const auto at = std::find_if(queued.begin(), queued.end(), [&](const Part& p) { return p.out.get() == next; });
    if (at == queued.end()) return std::nullopt;
    return take(at);
  }
  void end_taken() {
    std::lock_guard lock(mutex);
    ended();
  }
  template <typename Walk>
  void serve(Walk&& walk_part) {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      work.wait(lock, [&] { return !queued.empty() || active == 0; });
      --idle;
      if (queued.empty()) break;
      Part part = take(queued.begin());
      lock.unlock();
      walk_part(std::move(part));
      lock.lock();
      ended();
    }
  }
};

// One walking thread's own test and memory.
struct SearchThread {
  Search& search;
  // The content test; none for a name-only search.
  std::optional<ContentTest> test;
  ScanBuffers buffers;
  std::string lowered;  // room for an ASCII name in lower case
  Part* part = nullptr;
  dev_t part_dev = 0;
  ino_t part_ino = 0;
  std::vector<CountedFile> kept;
  bool kept_hits = false;
  std::uint64_t entries = 0;
  std::optional<Part> batch;  // files gathered for another thread, not handed over yet

  SearchThread(Search& s, std::optional<ContentTest> t) : search(s), test(std::move(t)) {}

  bool mask_matches(const std::string& name) {
    if (search.ascii_mask && ascii(name)) {
      lowered.resize(name.size());
      std::transform(name.begin(), name.end(), lowered.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      return wildcard_match_units<char>(*search.ascii_mask, lowered);
    }
    return wildcard_match(search.mask, to_u32(lower_text(display_text(name))));
  }

  void add_kept() {
    search.results.add(*part->out, std::move(kept));
    kept.clear();
    kept_hits = false;
  }
  void keep(CountedFile file) {
    kept_hits = kept_hits || !file.hits.empty();
    kept.push_back(std::move(file));
    if (kept_hits || kept.size() >= KEPT) add_kept();
  }

  // The file `name` of the folder `folder` (from the root), read.
  CountedFile read(int folder_fd, const std::string& name, std::string folder) {
    static const std::atomic<bool> never{false};
    CountedFile file{std::move(folder), name, {}};
    const HitLines lines = search.results.kept_enough() ? HitLines::Counted : HitLines::Kept;
    if (auto found = scan_file(folder_fd, name.c_str(), *test, search.query.cancel ? *search.query.cancel : never,
                               buffers, lines)) {
      if (lines == HitLines::Counted) file.counted = found->size();
      else file.hits = std::move(*found);
    }
    return file;
  }
  // Waits for room in the results; the part they wait for is walked here meanwhile when no
  // thread has taken it yet.
  void wait_for_room() {
    while (!search.results.wait_for_room(*part->out, ROOM_LOOK)) {
      std::optional<Part> next = search.take_sent_next();
      if (!next) continue;
      add_kept();
      Part* own = part;
      const dev_t own_dev = part_dev;
      const ino_t own_ino = part_ino;
      walk_part(std::move(*next));
      search.end_taken();
      part = own;
      part_dev = own_dev;
      part_ino = own_ino;
    }
  }

  void read_files(int folder_fd, const std::string& relative, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (search.cancelled()) return;
      wait_for_room();
      keep(read(folder_fd, name, relative));
    }
  }

  // The files gathered go to a waiting thread, or are read here when none waits any more.
  void hand_over() {
    if (!batch) return;
    Part files = std::move(*batch);
    batch.reset();
    add_kept();
    std::shared_ptr<ResultStream> out = search.results.hand_off(*part->out);
    files.out = out;
    std::optional<Part> back = search.try_queue(std::move(files), QueuedFor::AnIdleThread);
    if (!back) return;
    // Nothing was added after the handed-off stream: reading here keeps the order.
    Part* own = part;
    part = &*back;
    read_files(back->fd, back->relative, back->files);
    add_kept();
    search.results.end(*out);
    ::close(back->fd);
    part = own;
  }

  // The folder of an entry the walk met, from the root.
  std::string entry_folder(const WalkEntry& e) const {
    return join_path(part->relative, std::string_view(e.relative).substr(0, e.relative.size() - e.name.size()));
  }

  // A file to read: gathered for a waiting thread, else read here.
  void gather(const WalkEntry& e) {
    std::string folder = entry_folder(e);
    if (batch && (batch->relative != folder || batch->files.size() >= HAND_OVER)) hand_over();
    if (!batch && search.spare()) {
      if (const int fd = ::fcntl(e.folder_fd, F_DUPFD_CLOEXEC, 0); fd >= 0)
        batch = Part{fd, folder, part->depth, nullptr, {}, nullptr};
    }
    if (batch) {
      batch->files.push_back(e.name);
      return;
    }
    wait_for_room();
    keep(read(e.folder_fd, e.name, folder));
  }

  // A folder just below the part's own becomes a part of its own while the queue has room.
  bool split(const WalkEntry& e) {
    if (e.depth != 0 || part->depth >= MOST_SPLIT_DEPTH || e.other_device || !search.queue_room()) return false;
    const int fd = ::openat(e.folder_fd, e.name.c_str(), FOLDER_FLAGS);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != e.st.st_dev || st.st_ino != e.st.st_ino) {
      if (fd >= 0) ::close(fd);
      return false;  // the walker meets it and passes over what it cannot open
    }
    add_kept();
    Part sub{fd, join_path(part->relative, e.name), part->depth + 1,
             std::make_shared<const Ancestor>(Ancestor{part_dev, part_ino, part->above}), {}, nullptr};
    // The stream goes in before the part is queued: the order is kept whether it is taken or not.
    std::shared_ptr<ResultStream> out = search.results.hand_off(*part->out);
    sub.out = out;
    if (std::optional<Part> back = search.try_queue(std::move(sub), QueuedFor::AnyThread)) {
      ::close(back->fd);
      search.results.end(*out);
      return false;
    }
    return true;
  }

  WalkAnswer entry(const WalkEntry& e) {
    if (++entries % ADD_EVERY_ENTRIES == 0) {
      hand_over();
      add_kept();
    }
    if (e.kind == EntryKind::Folder) {
      hand_over();
      // The part's own folder or one above it: a loop through a bind mount, as the walker skips
      // those on its own path (it would find the part's own only once inside a split-off copy).
      const bool own = e.st.st_dev == part_dev && e.st.st_ino == part_ino;
      if (own || above(part->above, e.st)) return WalkAnswer::SkipSubtree;
      return split(e) ? WalkAnswer::SkipSubtree : WalkAnswer::Continue;
    }
    if (e.kind != EntryKind::File) return WalkAnswer::Continue;
    if (search.has_mask && !mask_matches(e.name)) return WalkAnswer::Continue;
    if (test) {
      gather(e);
      return WalkAnswer::Continue;
    }
    wait_for_room();
    if (search.results.kept_enough()) keep({{}, {}, {}, 1});
    else keep({entry_folder(e), e.name, {SearchHit{}}});
    return WalkAnswer::Continue;
  }

  void walk_part(Part p) {
    part = &p;
    try {
      if (!p.files.empty()) {
        read_files(p.fd, p.relative, p.files);
      } else {
        struct stat st {};
        const bool known = ::fstat(p.fd, &st) == 0;
        part_dev = known ? st.st_dev : 0;
        part_ino = known ? st.st_ino : 0;
        WalkVisitor visitor;
        visitor.entry = [this](const WalkEntry& e) { return entry(e); };
        WalkOptions options;
        options.details = WalkDetails::Folders;  // a file's kind is all the run needs of the walk
        options.cross_devices = CrossDevices::DescendMounts;
        options.mount_kinds = search.mount_kinds;
        options.cancel = search.query.cancel.get();
        (void)walk_at(p.fd, visitor, options);
        hand_over();
      }
      add_kept();
    } catch (...) {
      // The part ends with what it found; the run goes on.
      if (batch) ::close(batch->fd);
      batch.reset();
      kept.clear();
    }
    search.results.end(*p.out);
    ::close(p.fd);
    part = nullptr;
  }
};

void run_search(const SearchQuery& query, int root_fd) {
  Search search(query);
  search.queue({root_fd, "", 0, nullptr, {}, search.results.root()});
  std::vector<ScopedThread> helpers;
  const auto serve = [&search] {
    SearchThread thread(search, std::move(*content_test(search.query.content, search.query.use_regex,
                                                        search.query.case_sensitive)));
    search.serve([&thread](Part part) { thread.walk_part(std::move(part)); });
  };
  for (std::size_t i = 1; i < search.threads; ++i) helpers.emplace_back(serve);
  serve();
  helpers.clear();
  search.results.finish();
}

}  // namespace

bool wildcard_match(std::u32string_view pattern, std::u32string_view text) {
  return wildcard_match_units(pattern, text);
}

void search_worker(SearchQuery query) {
  // A pattern that does not compile searches nothing.
  const bool searchable = content_test(query.content, query.use_regex, query.case_sensitive).has_value();
  const int root_fd = searchable ? open_folder(query.root) : -1;
  if (root_fd < 0) {
    query.sender.send({SearchEvent::Done{0, 0}});
    return;
  }
  run_search(query, root_fd);
}

}  // namespace bl
