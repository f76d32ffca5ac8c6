// Reader threads: files go out in walk order to whichever reader is free, and their hits come
// back through numbered slots, so that a slow file holds back only the hits after it.
//
// Files are handed over several at a time and a reader takes its next file in the same lock
// that gives back the last one: waking a thread costs more than reading a small file, so the
// walk never wakes one per file.
#include "tools/search_readers.h"

#include <unistd.h>

#include "core/thread.h"

namespace bl {

OpenFolder::~OpenFolder() {
  if (fd >= 0) ::close(fd);
}

struct ReaderPool::Shared {
  std::mutex mutex;
  std::condition_variable work;   // a file waits, or the pool closed
  std::condition_variable ready;  // the oldest file was read, or a reader left
  std::deque<FileJob> waiting;    // the last files given, not yet started
  struct Slot {
    bool read = false;
    std::vector<SearchHit> hits;
  };
  std::vector<Slot> slots;  // by file number, modulo their count
  std::uint64_t given = 0;
  std::uint64_t taken = 0;
  bool closed = false;
  std::size_t readers = 0;  // threads still running

  Slot& oldest() { return slots[taken % slots.size()]; }
};

namespace {

void read_files(const std::shared_ptr<ReaderPool::Shared>& shared, const ContentTest& test, const CancelFlag& cancel);

}  // namespace

ReaderPool::ReaderPool(std::vector<ContentTest> tests, CancelFlag cancel) : shared_(std::make_shared<Shared>()) {
  // Room for many files per reader, so that readers go on while the walk waits for a slow file.
  shared_->slots.resize(std::max<std::size_t>(64, 128 * tests.size()));
  shared_->readers = tests.size();
  for (ContentTest& test : tests)
    spawn_detached([shared = shared_, test = std::make_shared<ContentTest>(std::move(test)), cancel] {
      read_files(shared, *test, cancel);
    });
}

ReaderPool::~ReaderPool() {
  std::unique_lock lock(shared_->mutex);
  shared_->closed = true;
  shared_->waiting.clear();
  shared_->work.notify_all();
  shared_->ready.wait(lock, [&] { return shared_->readers == 0; });
}

bool ReaderPool::room_for(std::size_t count) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->given - shared_->taken + count <= shared_->slots.size();
}

std::uint64_t ReaderPool::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->given - shared_->taken;
}

void ReaderPool::give(std::vector<FileJob> jobs) {
  if (jobs.empty()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->given += jobs.size();
    for (FileJob& job : jobs) shared_->waiting.push_back(std::move(job));
  }
  // The reader woken wakes the next while files wait.
  shared_->work.notify_one();
}

std::optional<std::vector<SearchHit>> ReaderPool::take_oldest() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->taken == shared_->given) return std::nullopt;
  Shared::Slot& slot = shared_->oldest();
  shared_->ready.wait(lock, [&] { return slot.read; });
  slot.read = false;
  ++shared_->taken;
  return std::move(slot.hits);
}

std::vector<std::vector<SearchHit>> ReaderPool::take_read() {
  std::vector<std::vector<SearchHit>> out;
  std::lock_guard lock(shared_->mutex);
  while (shared_->taken < shared_->given && shared_->oldest().read) {
    Shared::Slot& slot = shared_->oldest();
    slot.read = false;
    ++shared_->taken;
    out.push_back(std::move(slot.hits));
  }
  return out;
}

namespace {

void read_files(const std::shared_ptr<ReaderPool::Shared>& shared, const ContentTest& test, const CancelFlag& cancel) {
  static const std::atomic<bool> never{false};
  ScanBuffers buffers;
  std::optional<std::uint64_t> finished;  // the number of the file just read, its hits in `hits`
  std::vector<SearchHit> hits;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (finished) {
      ReaderPool::Shared::Slot& slot = shared->slots[*finished % shared->slots.size()];
      slot.hits = std::move(hits);
      slot.read = true;
      if (*finished == shared->taken) shared->ready.notify_all();
      finished.reset();
    }
    shared->work.wait(lock, [&] { return !shared->waiting.empty() || shared->closed; });
    if (shared->waiting.empty()) break;
    const std::uint64_t number = shared->given - shared->waiting.size();
    FileJob job = std::move(shared->waiting.front());
    shared->waiting.pop_front();
    const bool more = !shared->waiting.empty();
    lock.unlock();
    if (more) shared->work.notify_one();
    hits.clear();
    try {
      if (auto found = scan_file(job.folder->fd, job.name.c_str(), test, cancel ? *cancel : never, buffers)) {
        hits = std::move(*found);
        for (SearchHit& hit : hits) hit.path = job.path;
      }
    } catch (...) {
      hits.clear();  // read as a file that cannot be read
    }
    job.folder.reset();
    lock.lock();
    finished = number;
  }
  --shared->readers;
  shared->ready.notify_all();
}

}  // namespace

}  // namespace bl
