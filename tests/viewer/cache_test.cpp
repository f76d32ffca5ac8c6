/*
 * Tests the thumbnail cache together with its workers: a request runs the maker on another thread,
 * the result travels through a channel, and a drain on the test's own thread turns it into a
 * texture or a failure. The tests wait for in_flight to fall to zero before they drain, which
 * gives the threads a fixed order. Makers are passed in, so a test decides what comes back and
 * when. Some tests put results straight into the sender and need no worker.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fixtures.h"
#include "viewer/viewer.h"
#include "support/wait.h"

namespace bl {
namespace {

using namespace std::chrono_literals;

// Holds every call until released, so slots stay taken while the test looks.
struct Gate {
  // Guards open and waiting. The one condition variable serves both directions: calls announce
  // that they have arrived, and release lets them go.
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    // Workers and the test sleep on the same condition variable. Waking just one could pick a
    // worker that still has to wait, and the test would sleep on.
    changed.notify_all();
    // The limit lets a worker go on even if a failed test never opens the gate.
    changed.wait_for(lock, WAIT_LIMIT, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(mutex);
    // The gate stays open, so calls that come after the release pass straight through.
    open = true;
    changed.notify_all();
  }
  void await_waiting(int n) {
    std::unique_lock lock(mutex);
    // waiting counts arrivals and never goes down, so n is the total number of calls so far. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(changed.wait_for(lock, WAIT_LIMIT, [&] { return waiting >= n; })) << waiting << " of " << n << " calls came";
  }
};

// The tests drain right after this, so they rely on a worker sending its result before it gives
// back its slot.
void await_idle(const ThumbnailCache& cache) {
  wait_until([&] { return cache.shared->in_flight.load() == 0; });
  ASSERT_EQ(cache.shared->in_flight.load(), 0u);
}

ThumbMaker sized(int w, int h) {
  return [w, h](const ThumbRequest&) -> std::optional<RgbaImage> { return gradient(w, h); };
}

TEST(ThumbnailCache, ReadyAfterDrainWithTheTextureUploadedOnTheUiThread) {
  std::atomic<int> repaints = 0;
  FakeTextures textures;  // outlives the cache, as the renderer outlives the application
  ThumbnailCache cache(sized(96, 64), [&] { ++repaints; });
  EXPECT_EQ(request_thumbnail(cache, "/p/a.png", "png", 96).status, ThumbStatus::Pending);
  await_idle(cache);
  EXPECT_EQ(request_thumbnail(cache, "/p/a.png", "png", 96).status, ThumbStatus::Pending);  // not drained yet
  drain_thumbnails(cache, textures);
  // The doubled slash must lead to the same entry as /p/a.png.
  const ThumbState ready = request_thumbnail(cache, "/p//a.png", "png", 96);
  ASSERT_EQ(ready.status, ThumbStatus::Ready);
  EXPECT_EQ(ready.texture, (Texture{1, 96, 64}));
  EXPECT_EQ(repaints.load(), 1);
  // Another size is another thumbnail and another texture.
  request_thumbnail(cache, "/p/a.png", "png", 420);
  await_idle(cache);
  drain_thumbnails(cache, textures);
  EXPECT_EQ(request_thumbnail(cache, "/p/a.png", "png", 420).texture.id, 2u);
  EXPECT_EQ(textures.created.size(), 2u);
}

TEST(ThumbnailCache, EveryFailingPathSendsOneResultAndReleasesItsSlot) {
  const std::pair<const char*, ThumbMaker> makers[] = {
      {"no picture", [](const ThumbRequest&) -> std::optional<RgbaImage> { return std::nullopt; }},
      {"throws", [](const ThumbRequest&) -> std::optional<RgbaImage> { throw std::runtime_error("broken decoder"); }},
      {"throws anything", [](const ThumbRequest&) -> std::optional<RgbaImage> { throw 42; }},
      {"empty picture", [](const ThumbRequest&) -> std::optional<RgbaImage> { return RgbaImage{}; }},
  };
  for (const auto& [name, make] : makers) {
    FakeTextures textures;
    ThumbnailCache cache(make);
    request_thumbnail(cache, "/p/a.png", "png", 96);
    // A maker that throws must not take its slot with it: in_flight would stay at 1 and this wait
    // would fail.
    await_idle(cache);
    drain_thumbnails(cache, textures);
    EXPECT_EQ(request_thumbnail(cache, "/p/a.png", "png", 96).status, ThumbStatus::Failed) << name;
    EXPECT_TRUE(textures.created.empty()) << name;
  }
}

TEST(ThumbnailCache, ADroppedCacheStillGetsItsSlotsBackAndNoRepaint) {
  Gate gate;
  std::atomic<int> repaints = 0;
  std::shared_ptr<ThumbShared> shared;
  {
    ThumbnailCache cache([&](const ThumbRequest&) -> std::optional<RgbaImage> {
      gate.wait();
      return gradient(4, 4);
    }, [&] { ++repaints; });
    // A second owner, so that the count can still be read after the cache is gone.
    shared = cache.shared;
    request_thumbnail(cache, "/p/a.png", "png", 96);
    // The maker has to be running before the scope ends, or the cache would be destroyed with
    // nothing in flight.
    gate.await_waiting(1);
  }
  gate.release();
  // Also keeps gate alive until the worker has left it, as the maker holds it by reference.
  wait_until([&] { return shared->in_flight.load() == 0; });
  EXPECT_EQ(shared->in_flight.load(), 0u);
  EXPECT_EQ(repaints.load(), 0);
}

TEST(ThumbnailCache, AtMostFourInFlightTheFifthStaysPendingUnstored) {
  Gate gate;
  FakeTextures textures;
  ThumbnailCache cache([&](const ThumbRequest&) -> std::optional<RgbaImage> {
    gate.wait();
    return gradient(2, 2);
  });
  for (int i = 0; i < 4; ++i) request_thumbnail(cache, "/p/" + std::to_string(i) + ".png", "png", 96);
  gate.await_waiting(4);
  EXPECT_EQ(cache.shared->in_flight.load(), 4u);
  EXPECT_EQ(request_thumbnail(cache, "/p/4.png", "png", 96).status, ThumbStatus::Pending);
  // The fifth key must not be stored: a stored pending entry starts nothing, so the picture would
  // never be made.
  EXPECT_FALSE(cache.entries.contains(thumb_key("/p/4.png", 96)));
  // A pending key starts nothing more.
  request_thumbnail(cache, "/p/0.png", "png", 96);
  EXPECT_EQ(cache.shared->in_flight.load(), 4u);
  gate.release();
  await_idle(cache);
  drain_thumbnails(cache, textures);
  request_thumbnail(cache, "/p/4.png", "png", 96);  // a slot is free again: it starts now
  EXPECT_TRUE(cache.entries.contains(thumb_key("/p/4.png", 96)));
  // The last worker still uses gate, so it has to finish before the locals are destroyed.
  await_idle(cache);
}

TEST(ThumbnailCache, DrainReplacesAndReleasesAndInsertsUnknownKeys) {
  FakeTextures textures;
  ThumbnailCache cache;
  cache.sender.send({"/p/x.png", 96, gradient(3, 3)});
  cache.sender.send({"/p/x.png", 96, gradient(5, 5)});  // same key in the same frame: the second wins
  cache.sender.send({"/p/y.png", 96, std::nullopt});
  drain_thumbnails(cache, textures);
  EXPECT_EQ(request_thumbnail(cache, "/p/x.png", "png", 96).texture, (Texture{2, 5, 5}));
  // The 3 x 3 picture was uploaded first and got ID 1. The 5 x 5 one took its place as ID 2, which
  // releases 1 exactly once.
  EXPECT_EQ(textures.destroyed, std::vector<std::uintptr_t>{1});
  EXPECT_EQ(request_thumbnail(cache, "/p/y.png", "png", 96).status, ThumbStatus::Failed);
}

TEST(ThumbnailCache, TexturesAreReleasedWithTheCache) {
  FakeTextures textures;
  {
    ThumbnailCache cache;
    cache.sender.send({"/p/x.png", 96, gradient(3, 3)});
    drain_thumbnails(cache, textures);
    // moved is destroyed before cache. If the emptied cache still held the texture, ID 1 would be
    // listed twice.
    ThumbnailCache moved = std::move(cache);
  }
  EXPECT_EQ(textures.destroyed, std::vector<std::uintptr_t>{1});
}

TEST(ThumbnailCache, WorkerSendsRequestSizeUnchanged) {
  ThumbnailCache cache(sized(1, 1));
  request_thumbnail(cache, "/p/a.png", "png", -3);
  await_idle(cache);
  // Reads the channel directly instead of draining, to see the result just as the worker sent it.
  // The size of -3 must not be clamped on the way.
  const Received<ThumbnailResult> got = cache.receiver.try_recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got.value->size, -3);
  EXPECT_EQ(got.value->path, "/p/a.png");
}

}  // namespace
}  // namespace bl
