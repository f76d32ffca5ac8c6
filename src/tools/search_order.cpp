// Streams nest as the walk was split: the stream sent from next is the last of `path_`, and a
// handed-off part's stream, met among its parent's results, is sent whole before the results
// after it. Any thread that adds results sends what became due; one sends at a time.
#include "tools/search_order.h"

#include <chrono>
#include <deque>

#include "core/paths.h"

namespace bl {

struct ResultStream {
  // A counted file, or where a handed-off stream comes: its results go out first.
  struct Piece {
    CountedFile file;
    std::shared_ptr<ResultStream> handed_off;
  };
  std::deque<Piece> pieces;
  bool ended = false;
};

namespace {

// Files taken to be sent at once, so that the lock is not held while they go out.
constexpr std::size_t SENT_AT_ONCE = 256;

// The memory a file held back takes, about.
std::uint64_t weight(const CountedFile& file) {
  std::uint64_t bytes = sizeof(ResultStream::Piece) + file.folder.size() + file.name.size();
  for (const SearchHit& hit : file.hits) bytes += sizeof(SearchHit) + (hit.text ? hit.text->size() : 0);
  return bytes;
}

}  // namespace

OrderedResults::OrderedResults(Sender<SearchEvent> sender, CancelFlag cancel, std::string root_path)
    : sender_(std::move(sender)),
      cancel_(std::move(cancel)),
      root_(std::make_shared<ResultStream>()),
      path_{root_},
      root_path_(std::move(root_path)) {}

OrderedResults::~OrderedResults() = default;

std::shared_ptr<ResultStream> OrderedResults::root() const { return root_; }

std::shared_ptr<ResultStream> OrderedResults::hand_off(ResultStream& parent) {
  auto child = std::make_shared<ResultStream>();
  std::lock_guard lock(mutex_);
  parent.pieces.push_back({{}, child});
  return child;
}

void OrderedResults::add(ResultStream& stream, std::vector<CountedFile> files) {
  if (files.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (CountedFile& file : files) {
      held_.fetch_add(weight(file), std::memory_order_relaxed);
      stream.pieces.push_back({std::move(file), nullptr});
    }
  }
  send_due();
}

void OrderedResults::end(ResultStream& stream) {
  {
    std::lock_guard lock(mutex_);
    stream.ended = true;
  }
  send_due();
}

bool OrderedResults::wait_for_room(const ResultStream& stream, std::chrono::milliseconds most) {
  if (room()) return true;
  std::unique_lock lock(mutex_);
  ++waiting_;
  // The cancel flag comes with no wake-up: callers wait a while at a time.
  const bool go_on = room_.wait_for(lock, most, [&] { return room() || cancelled() || path_.back().get() == &stream; });
  --waiting_;
  return go_on;
}

const ResultStream* OrderedResults::sent_next() const {
  std::lock_guard lock(mutex_);
  return path_.empty() ? nullptr : path_.back().get();
}

std::vector<CountedFile> OrderedResults::take_due() {
  std::vector<CountedFile> due;
  std::lock_guard lock(mutex_);
  bool moved = false;
  while (!path_.empty() && due.size() < SENT_AT_ONCE) {
    ResultStream& next = *path_.back();
    if (next.pieces.empty()) {
      if (!next.ended) break;
      path_.pop_back();
      moved = true;
      continue;
    }
    ResultStream::Piece piece = std::move(next.pieces.front());
    next.pieces.pop_front();
    if (piece.handed_off) {
      path_.push_back(std::move(piece.handed_off));
      moved = true;
    } else {
      held_.fetch_sub(weight(piece.file), std::memory_order_relaxed);
      due.push_back(std::move(piece.file));
    }
  }
  if ((moved || !due.empty()) && waiting_ > 0) room_.notify_all();
  return due;
}

void OrderedResults::send_due() {
  due_.store(true);
  while (due_.load()) {
    std::unique_lock sending(sending_, std::try_to_lock);
    if (!sending) return;  // the thread sending sees `due_` when it is done
    due_.store(false);
    for (std::vector<CountedFile> due = take_due(); !due.empty(); due = take_due()) {
      for (CountedFile& file : due) {
        if (stopped_ || cancelled()) {
          stopped_ = true;
          break;
        }
        send_file(file);
      }
    }
  }
}

std::uint32_t OrderedResults::folder_id(std::string_view folder) {
  if (folders_sent_ == 0) {
    sender_.send({SearchEvent::Folder{{0, root_path_}}});
    folders_sent_ = 1;
  }
  const std::vector<std::string_view> parts = path_components(folder);
  std::size_t same = 0;
  while (same < parts.size() && same < open_folders_.size() && open_folders_[same].first == parts[same]) ++same;
  open_folders_.resize(same);
  for (std::size_t i = same; i < parts.size(); ++i) {
    const std::uint32_t parent = open_folders_.empty() ? 0 : open_folders_.back().second;
    kept_bytes_ += sizeof(SearchFolder) + parts[i].size();
    sender_.send({SearchEvent::Folder{{parent, std::string(parts[i])}}});
    open_folders_.emplace_back(std::string(parts[i]), folders_sent_++);
  }
  return open_folders_.empty() ? 0 : open_folders_.back().second;
}

void OrderedResults::send_file(CountedFile& file) {
  hits_ += file.counted;
  if (++files_ % SEARCH_PROGRESS_EVERY == 0)
    sender_.send({SearchEvent::Progress{files_, hits_ + file.hits.size()}});
  if (kept_enough() || file.hits.empty()) {
    hits_ += file.hits.size();
    return;
  }
  const std::uint32_t folder = folder_id(file.folder);
  for (SearchHit& hit : file.hits) {
    ++hits_;
    if (kept_enough()) continue;
    hit.folder = folder;
    hit.name = file.name;
    kept_bytes_ += sizeof(SearchHit) + hit.name.size() + (hit.text ? hit.text->size() : 0);
    if (++kept_hits_ >= MOST_KEPT_HITS || kept_bytes_ >= MOST_KEPT_BYTES) kept_enough_.store(true);
    sender_.send({SearchEvent::Hit{std::move(hit)}});
    if (cancelled()) {
      stopped_ = true;
      return;
    }
  }
}

void OrderedResults::finish() {
  send_due();
  std::lock_guard sending(sending_);
  sender_.send({SearchEvent::Done{files_, hits_}});
}

}  // namespace bl
