// Reader threads: files go out in walk order to whichever reader is free, and their hits come
// back through numbered slots, so that a slow file holds back only the hits after it.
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
  std::deque<std::pair<std::uint64_t, FileJob>> waiting;
  struct Slot {
    bool read = false;
    std::vector<SearchHit> hits;
  };
  std::vector<Slot> slots;  // by file number, modulo their count
  std::uint64_t given = 0;
  std::uint64_t taken = 0;
  bool closed = false;
  std::size_t readers = 0;  // threads still running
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

bool ReaderPool::full() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->given - shared_->taken >= shared_->slots.size();
}

std::uint64_t ReaderPool::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->given - shared_->taken;
}

void ReaderPool::give(FileJob job) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.emplace_back(shared_->given++, std::move(job));
  }
  shared_->work.notify_one();
}

std::optional<std::vector<SearchHit>> ReaderPool::take(bool wait) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->taken == shared_->given) return std::nullopt;
  Shared::Slot& slot = shared_->slots[shared_->taken % shared_->slots.size()];
  if (wait) shared_->ready.wait(lock, [&] { return slot.read; });
  if (!slot.read) return std::nullopt;
  slot.read = false;
  ++shared_->taken;
  return std::move(slot.hits);
}

namespace {

void read_files(const std::shared_ptr<ReaderPool::Shared>& shared, const ContentTest& test, const CancelFlag& cancel) {
  static const std::atomic<bool> never{false};
  ScanBuffers buffers;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->work.wait(lock, [&] { return !shared->waiting.empty() || shared->closed; });
    if (shared->waiting.empty()) break;
    auto [number, job] = std::move(shared->waiting.front());
    shared->waiting.pop_front();
    lock.unlock();
    std::vector<SearchHit> hits;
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
    ReaderPool::Shared::Slot& slot = shared->slots[number % shared->slots.size()];
    slot.hits = std::move(hits);
    slot.read = true;
    if (number == shared->taken) shared->ready.notify_all();
  }
  --shared->readers;
  shared->ready.notify_all();
}

}  // namespace

}  // namespace bl
