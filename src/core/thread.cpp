#include "core/thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

}  // namespace bl
