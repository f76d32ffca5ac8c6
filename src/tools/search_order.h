// Owns: the results of a search's walkers put back in walk order, whichever thread found them,
// and their sending; private to the search engine. Each job of the walk writes to its own
// stream; a stream holds counted files and, where a job handed part of its walk to another,
// that job's stream. What comes next in walk order goes out at once; later results wait,
// and a walker whose results wait while many are held back waits with them.
// Does not: walk, match names or read files.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/search.h"

namespace bl {

// One counted file and its hits, whose folders and names are given when they are sent; once
// the run keeps no more hits, only their number.
struct CountedFile {
  std::string folder;  // from the root, "" for the root itself
  std::string name;
  std::vector<SearchHit> hits;
  std::uint64_t counted = 0;  // hits found and not kept
};

struct ResultStream;

class OrderedResults {
 public:
  OrderedResults(Sender<SearchEvent> sender, CancelFlag cancel, std::string root_path);
  ~OrderedResults();
  OrderedResults(const OrderedResults&) = delete;
  OrderedResults& operator=(const OrderedResults&) = delete;

  // The stream of the whole walk.
  std::shared_ptr<ResultStream> root() const;
  // A new stream whose results come after those `parent` has now and before any it gets next.
  std::shared_ptr<ResultStream> hand_off(ResultStream& parent);
  // Adds files after those of `stream`, then sends what is due.
  void add(ResultStream& stream, std::vector<CountedFile> files);
  // No more results come to `stream`.
  void end(ResultStream& stream);
  // Whether the results held back leave room for more: a walk may split while they do.
  bool room() const { return held_.load(std::memory_order_relaxed) < MOST_HELD_BYTES; }
  // Waits while no room is left, unless the results sent next are `stream`'s or the run was
  // cancelled: the walker the results wait for always goes on. False when `most` passed first;
  // a cancel is seen at the next call.
  bool wait_for_room(const ResultStream& stream, std::chrono::milliseconds most);
  // The stream results are sent from next; none once every stream has ended.
  const ResultStream* sent_next() const;
  // Sends Done with the files and hits sent; once every stream has ended, or on cancel.
  void finish();
  // Whether the hits sent whole have reached MOST_KEPT_HITS or MOST_KEPT_BYTES: those found
  // after are only counted, and need no line texts.
  bool kept_enough() const { return kept_enough_.load(std::memory_order_relaxed); }

  // The memory of the results held back, about, past which walkers wait: files without hits
  // are small, so walkers run far ahead of a slow file before they wait.
  static constexpr std::uint64_t MOST_HELD_BYTES = 16 << 20;

 private:
  std::vector<CountedFile> take_due();
  void send_due();
  void send_file(CountedFile& file);
  // The run's folder of the path `folder` from the root, its Folder events sent first.
  std::uint32_t folder_id(std::string_view folder);
  bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  Sender<SearchEvent> sender_;
  CancelFlag cancel_;
  std::shared_ptr<ResultStream> root_;
  mutable std::mutex mutex_;     // the streams, `path_`
  std::condition_variable room_;  // results were sent, or the stream sent next changed
  std::size_t waiting_ = 0;       // walkers waiting for room
  // The streams from the root down to the one results are sent from next.
  std::vector<std::shared_ptr<ResultStream>> path_;
  std::atomic<std::uint64_t> held_{0};  // bytes, about
  std::mutex sending_;  // one thread sends at a time, in order
  std::atomic<bool> due_{false};  // results came while another thread was sending
  std::uint64_t files_ = 0;  // sent, under `sending_`
  std::uint64_t hits_ = 0;
  bool stopped_ = false;  // cancelled: nothing more goes out
  // The folders from the root down to the last one sent, by name with their ids (the root's
  // Folder, id 0, is sent before any other).
  std::vector<std::pair<std::string, std::uint32_t>> open_folders_;
  std::uint32_t folders_sent_ = 0;
  std::uint64_t kept_hits_ = 0;
  std::uint64_t kept_bytes_ = 0;
  std::atomic<bool> kept_enough_{false};
  std::string root_path_;
};

}  // namespace bl
