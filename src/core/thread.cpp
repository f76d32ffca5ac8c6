#include "core/thread.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace bl {

namespace {
void* run_body(void* raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

[[noreturn]] void spawn_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

struct Awaited {
  std::thread thread;
  bool ended = false;
};

struct AwaitedThreads {
  std::mutex mutex;
  std::condition_variable ended;
  std::list<Awaited> threads;  // stable places: each thread marks its own end

  // With the lock held: a thread marked ended has left the lock for good, so joining is short.
  void join_ended() {
    std::erase_if(threads, [](Awaited& each) {
      if (!each.ended) return false;
      each.thread.join();
      return true;
    });
  }
};

// Never destroyed: a thread may still mark its end while the process exits.
AwaitedThreads& awaited_threads() {
  static auto* threads = new AwaitedThreads;
  return *threads;
}
}  // namespace

void spawn_detached(std::function<void()> body, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) spawn_failed();
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes != 0 && pthread_attr_setstacksize(&attr, stack_bytes) != 0) spawn_failed();
  auto* owned = new std::function<void()>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run_body, owned);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete owned;
    spawn_failed();
  }
}

void spawn_awaited(std::function<void()> body) {
  AwaitedThreads& all = awaited_threads();
  std::lock_guard lock(all.mutex);
  all.join_ended();
  auto place = all.threads.emplace(all.threads.end());
  try {
    place->thread = std::thread([&all, place, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // what it held goes before the thread counts as ended
      std::lock_guard ending(all.mutex);
      place->ended = true;
      all.ended.notify_all();
    });
  } catch (const std::system_error&) {
    spawn_failed();
  }
}

struct ScopedThread::Ending {
  std::mutex mutex;
  std::condition_variable wake;
  bool ended = false;
};

ScopedThread::ScopedThread(std::function<void()> body) : ending_(std::make_shared<Ending>()) {
  spawn_detached([ending = ending_, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what it held goes before the owner stops waiting
    std::lock_guard lock(ending->mutex);
    ending->ended = true;
    ending->wake.notify_all();
  });
}

ScopedThread::~ScopedThread() {
  if (!ending_) return;
  std::unique_lock lock(ending_->mutex);
  ending_->wake.wait(lock, [this] { return ending_->ended; });
}

bool join_awaited_threads(std::chrono::milliseconds limit) {
  AwaitedThreads& all = awaited_threads();
  std::unique_lock lock(all.mutex);
  all.ended.wait_for(lock, limit, [&] {
    return std::ranges::all_of(all.threads, [](const Awaited& each) { return each.ended; });
  });
  all.join_ended();
  return all.threads.empty();
}

}  // namespace bl
