// The thumbnail cache (UI thread) and the workers it starts.
#include <functional>
#include <utility>

#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "viewer/viewer.h"

namespace bl {
namespace {

// Only a Ready state holds a texture to destroy. A null factory means no drain has run yet, so
// nothing was uploaded.
void release_texture(TextureFactory* textures, const ThumbState& state) {
  if (textures && state.status == ThumbStatus::Ready) textures->destroy(state.texture);
}

// Sends the result (failed unless filled), releases the worker's count and asks for a
// repaint, in that order, however the worker body ends.
struct WorkerEnd {
  // A reference, so the job must outlive this object; thumbnail_worker declares it after its
  // parameter for that reason.
  ThumbJob& job;
  std::optional<RgbaImage> image;
  ~WorkerEnd() {
    job.sender.send(ThumbnailResult{job.request.path, job.request.size, std::move(image)});
    job.shared->in_flight.fetch_sub(1);
    // The sink is called with the lock held, so forget() cannot clear it halfway through a call:
    // it waits for a running repaint, and later workers find it empty.
    std::lock_guard lock(job.shared->repaint_mutex);
    if (job.shared->repaint) job.shared->repaint();
  }
};

}  // namespace

ThumbKey thumb_key(std::string_view path, int size) {
  return {path_key(path), size};
}

std::size_t ThumbKeyHash::operator()(const ThumbKey& key) const {
  return std::hash<std::string>{}(key.path) ^ (std::hash<int>{}(key.size) * 0x9e3779b97f4a7c15ull);
}

// Both ends must come from the same channel() call, so the pair is made here and split by the
// private constructor.
ThumbnailCache::ThumbnailCache(ThumbMaker make_thumb, std::function<void()> repaint)
    : ThumbnailCache(channel<ThumbnailResult>(), std::move(make_thumb), std::move(repaint)) {}

ThumbnailCache::ThumbnailCache(ThumbChannel ends, ThumbMaker make_thumb, std::function<void()> repaint)
    : sender(std::move(ends.first)),
      receiver(std::move(ends.second)),
      shared(std::make_shared<ThumbShared>()),
      make(std::move(make_thumb)) {
  shared->repaint = std::move(repaint);
}

// The exchange leaves `other` with no entries, so its destructor cannot destroy textures that now
// belong to this cache.
ThumbnailCache::ThumbnailCache(ThumbnailCache&& other) noexcept
    : sender(std::move(other.sender)),
      receiver(std::move(other.receiver)),
      entries(std::exchange(other.entries, {})),
      shared(std::move(other.shared)),
      make(std::move(other.make)),
      textures(other.textures) {}

ThumbnailCache& ThumbnailCache::operator=(ThumbnailCache&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the members are replaced: the old textures go back to the old factory, and
  // the old workers lose their repaint sink while `shared` still points to it.
  forget();
  sender = std::move(other.sender);
  receiver = std::move(other.receiver);
  entries = std::exchange(other.entries, {});
  shared = std::move(other.shared);
  make = std::move(other.make);
  textures = other.textures;
  return *this;
}

ThumbnailCache::~ThumbnailCache() { forget(); }

void ThumbnailCache::forget() {
  // Null after a move, when the state shared with the workers belongs to another cache.
  if (shared) {
    std::lock_guard lock(shared->repaint_mutex);
    shared->repaint = nullptr;
  }
  for (const auto& [key, state] : entries) release_texture(textures, state);
  entries.clear();
}

ThumbState request_thumbnail(ThumbnailCache& cache, const std::string& path, std::string_view ext, int size) {
  ThumbKey key = thumb_key(path, size);
  // Failed is returned like any other stored state, so a file that failed is not tried again.
  if (const auto found = cache.entries.find(key); found != cache.entries.end()) return found->second;
  // Only this thread adds to the count, so the test and the increment cannot race past the limit.
  if (cache.shared->in_flight.load() >= MAX_THUMB_WORKERS) return {};
  // Stored before the worker starts, so asking again on the next frame finds Pending and does not
  // start a second worker.
  cache.entries.emplace(std::move(key), ThumbState{});
  // Counted here and not in the worker, so that several misses in one frame see each other: with 3
  // in flight the first miss makes it 4 and the next one returns without storing anything.
  cache.shared->in_flight.fetch_add(1);
  // The job holds its own sender, maker and share of the counter, so the worker can finish after
  // the cache is gone.
  ThumbJob job{ThumbRequest{path, std::string(ext), size}, cache.sender, cache.shared, cache.make};
  spawn_detached([job = std::move(job)]() mutable { thumbnail_worker(std::move(job)); });
  return {};
}

void thumbnail_worker(ThumbJob job) {
  // Declared outside the try block, so its destructor sends the result after the catch has cleared
  // the image.
  WorkerEnd end{job, std::nullopt};
  try {
    // Without a maker the image stays empty, which the drain turns into Failed.
    if (job.make) end.image = job.make(job.request);
  } catch (...) {
    end.image.reset();  // a throwing decoder is a failed thumbnail
  }
}

void drain_thumbnails(ThumbnailCache& cache, TextureFactory& textures) {
  // Kept so that forget(), which gets no argument, can release the textures later.
  cache.textures = &textures;
  take_waiting(cache.receiver, [&](ThumbnailResult& result) {
    // Stays Failed when the worker sent no image or one with an empty side; nothing is uploaded
    // then.
    ThumbState state{ThumbStatus::Failed, {}};
    if (result.image && result.image->width > 0 && result.image->height > 0)
      state = {ThumbStatus::Ready, textures.create_rgba(result.image->pixels, result.image->width, result.image->height)};
    // The key is rebuilt from the result's path and size, so it matches the one stored by
    // request_thumbnail. Usually that Pending entry is found, try_emplace leaves it alone, and the
    // block below overwrites it.
    auto [at, inserted] = cache.entries.try_emplace(thumb_key(result.path, result.size), state);
    if (!inserted) {
      release_texture(&textures, at->second);
      at->second = state;
    }
  });
}

}  // namespace bl
