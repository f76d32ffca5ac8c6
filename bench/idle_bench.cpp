// Runs the real window and frame loop with the program's own steps and, for 10 s in each
// state, prints the frames drawn and the CPU seconds the program used (the process without the
// bench's own driving thread): idle on a watched folder; idle on a folder that cannot be
// watched (polled every 30 s); a copy waiting on a conflict question; a paused copy; 10 s after
// a copy finished; a running copy of a 1 GiB file, from its key to its end, against `cp` of the
// same file. Keys go through XTest; pausing and cancelling are asked on the UI thread, as the
// progress panel's buttons would.
#include "app/app.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "bench_support.h"
#include "shell/shell.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`

#include <X11/keysym.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto SPAN = 10s;
constexpr std::uint64_t LARGE_FILE = 2ull << 30;  // long enough to be paused while it runs
constexpr std::uint64_t GIB = 1ull << 30;         // the copy measured against cp
constexpr auto POLL_INTERVAL = 30s;  // the background listing's poll of an unwatched folder

// What the driver thread sees of the program, and what it asks the UI thread to do.
struct Shared {
  std::atomic<long> frames{0};
  std::mutex lock;
  std::function<void(App&)> on_ui;  // run once by the next frame's UI step
  // Read by the UI step each frame.
  std::atomic<bool> conflict_open{false}, op_running{false}, op_paused{false}, queue_idle{true};
  std::atomic<FrameHost*> host{nullptr};

  void ask(std::function<void(App&)> action) {
    {
      std::lock_guard guard(lock);
      on_ui = std::move(action);
    }
    if (FrameHost* h = host) h->repaint_now();
  }
};

AppHooks bench_hooks(std::shared_ptr<Program> program, Shared& shared) {
  AppHooks hooks;
  hooks.prepare_fonts = [program, &shared] {
    ++shared.frames;
    return prepare_fonts(program->app);
  };
  hooks.logic = [program](FrameHost&) { frame_logic(program->app); };
  hooks.ui = [program, &shared](FrameHost&) {
    frame_ui(program->app);
    std::function<void(App&)> action;
    {
      std::lock_guard guard(shared.lock);
      action = std::exchange(shared.on_ui, nullptr);
    }
    if (action) action(program->app);
    bool conflict = false, running = false, paused = false, idle = true;
    for (const QueuedOperation& op : program->app.ops.queue) {
      if (op.finished) continue;
      idle = false;
      conflict = conflict || op.conflict.has_value();
      running = running || (op.job && !op.paused && !op.conflict);
      paused = paused || op.paused;
    }
    shared.conflict_open = conflict;
    shared.op_running = running;
    shared.op_paused = paused;
    shared.queue_idle = idle;
  };
  hooks.on_exit = [program] { save_on_exit(program->app); };
  return hooks;
}

bool wait_until(const std::function<bool()>& done, Clock::duration limit = 60s) {
  const auto give_up = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Until no frame has started for `quiet`.
bool wait_quiet(Shared& shared, Clock::duration quiet, Clock::duration limit = 60s) {
  const auto give_up = Clock::now() + limit;
  long seen = shared.frames;
  auto since = Clock::now();
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
    if (const long now_seen = shared.frames; now_seen != seen) {
      seen = now_seen;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

struct Span {
  long frames = 0;
  double cpu = 0;
  double seconds = 0;
};

// The CPU seconds of the calling thread: the bench's own driving, kept out of the program's.
double this_thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Frames and the program's CPU over `span`, or until `stop` says so.
Span measure(Shared& shared, const std::function<bool()>& stop = {}, Clock::duration span = SPAN) {
  const long frames = shared.frames;
  const double cpu = cpu_seconds() - this_thread_cpu_seconds();
  const auto start = Clock::now();
  while (Clock::now() - start < span && !(stop && stop())) std::this_thread::sleep_for(5ms);
  return {shared.frames - frames, cpu_seconds() - this_thread_cpu_seconds() - cpu,
          std::chrono::duration<double>(Clock::now() - start).count()};
}

// The CPU seconds `cp` takes to copy `from` to `to` (a new file), read from its usage once reaped.
std::optional<double> cp_cpu_seconds(const fs::path& from, const fs::path& to) {
  const double before = cpu_seconds_of(RUSAGE_CHILDREN);
  if (!run_tool({"cp", from.string(), to.string()})) return std::nullopt;
  const double cpu = cpu_seconds_of(RUSAGE_CHILDREN) - before;
  std::error_code ec;
  fs::remove(to, ec);
  return cpu;
}

// The rows in the order they run. Each is printed with met or missed; a step that fails misses
// its row, naming the step, and the rows after it are printed as not run.
constexpr const char* ROWS[] = {
    "idle on a watched folder",
    "idle on a folder that cannot be watched",
    "a copy waiting on a conflict question",
    "a paused copy",
    "a running copy of a 1 GiB file",
    "CPU-s of a 1 GiB copy against cp",
    "10 s after a copy finished",
};

struct Rows {
  std::size_t next = 0;

  void report(const Span& span, const std::string& target, bool met) {
    const double per_second = span.seconds > 0 ? span.frames / span.seconds : 0;
    fmt::print("{:<44} {:>5} frames ({:>5.1f}/s)  {:>6.2f} CPU-s in {:>5.2f} s   target {}: {}   {}\n", ROWS[next++],
               span.frames, per_second, span.cpu, span.seconds, target, met ? "met" : "MISSED", load_average_line());
  }

  void against_cp(double program, double cp) {
    fmt::print("{:<44} program {:>6.2f} CPU-s, cp {:>6.2f} CPU-s ({:.2f}x)   target <= 2x cp: {}   {}\n", ROWS[next++],
               program, cp, cp > 0 ? program / cp : 0.0, program <= 2 * cp ? "met" : "MISSED", load_average_line());
  }

  bool failed(std::string_view step) {
    fmt::print("{:<44} MISSED: {} failed   {}\n", ROWS[next++], step, load_average_line());
    while (next < std::size(ROWS)) fmt::print("{:<44} MISSED: not run\n", ROWS[next++]);
    return false;
  }
};

// Cancels what the queue holds, as its Cancel buttons would; false when it does not end.
bool cancel_every_op(Shared& shared) {
  shared.ask([](App& app) {
    for (QueuedOperation& op : app.ops.queue)
      if (!op.finished) cancel_op(app.ops.queue, op.id, app.context.clock.now());
  });
  return wait_until([&] { return shared.queue_idle.load(); });
}

bool drive(Shared& shared, const char* title, const fs::path& source, const fs::path& right) {
  Rows rows;
  Driver driver;
  if (!driver.attach(title)) return rows.failed("finding the window");
  // Each key given the frames it needs before the next.
  const auto press = [&](KeySym key) {
    driver.tap(key);
    std::this_thread::sleep_for(200ms);
  };
  if (!wait_quiet(shared, 1s)) return rows.failed("waiting for the first frames to end");

  // The left pane lists "..", polled, a.txt, big.bin, gig.bin; the cursor is on "..".
  Span span = measure(shared);
  rows.report(span, "0 frames", span.frames == 0);

  press(XK_Down);
  press(XK_Return);
  // The folder's first listing, then its poll due 30 s later: the span holds that poll, which
  // finds nothing changed.
  if (!wait_quiet(shared, 500ms)) return rows.failed("entering the polled folder");
  std::this_thread::sleep_for(POLL_INTERVAL - SPAN / 2);
  span = measure(shared);
  rows.report(span, "a poll finding nothing draws 0 frames", span.frames == 0);

  press(XK_Left);
  if (!wait_quiet(shared, 500ms)) return rows.failed("leaving the polled folder");
  press(XK_Home);
  press(XK_Down);
  press(XK_Down);  // a.txt
  press(XK_F5);
  if (!wait_until([&] { return shared.conflict_open.load(); })) return rows.failed("F5 on a.txt asking its question");
  if (!wait_quiet(shared, 500ms)) return rows.failed("the question's frames ending");
  span = measure(shared);
  rows.report(span, "0 frames", span.frames == 0);
  if (!cancel_every_op(shared)) return rows.failed("cancelling the question's copy");

  press(XK_Down);  // big.bin
  press(XK_F5);
  if (!wait_until([&] { return shared.op_running.load(); })) return rows.failed("F5 on big.bin starting its copy");
  shared.ask([](App& app) {
    for (QueuedOperation& op : app.ops.queue)
      if (!op.finished && !op.paused) toggle_op_pause(app.ops.queue, op.id);
  });
  if (!wait_until([&] { return shared.op_paused.load(); })) return rows.failed("pausing the copy");
  if (!wait_quiet(shared, 500ms)) return rows.failed("the paused copy's frames ending");
  span = measure(shared);
  rows.report(span, "0 frames", span.frames == 0);
  if (!cancel_every_op(shared)) return rows.failed("cancelling the paused copy");
  if (!wait_quiet(shared, 1s)) return rows.failed("the cancelled copy's frames ending");

  press(XK_Down);  // gig.bin
  // From the key on: the span holds the whole copy, and the frames the key itself asks for.
  driver.tap(XK_F5);
  bool queued = false;
  span = measure(
      shared,
      [&] {
        queued = queued || !shared.queue_idle.load();
        return queued && shared.queue_idle.load();
      },
      300s);
  if (!queued) return rows.failed("F5 on gig.bin queueing its copy");
  if (!shared.queue_idle.load()) return rows.failed("the copy ending within 300 s");
  rows.report(span, "<= 5 frames a second", span.frames <= static_cast<long>(5 * span.seconds) + 2);
  const std::optional<double> cp = cp_cpu_seconds(source, right / "cp.bin");
  if (!cp) return rows.failed("running cp");
  rows.against_cp(span.cpu, *cp);
  if (!wait_quiet(shared, 1s)) return rows.failed("the copy's frames ending");
  span = measure(shared);
  rows.report(span, "0 frames", span.frames == 0);
  std::error_code ec;
  fs::remove(right / "big.bin", ec);
  fs::remove(right / "gig.bin", ec);
  return true;
}

// A file of the given size, written with a pattern (not sparse, so the copy moves every byte).
bool write_large_file(const fs::path& path, std::uint64_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::vector<unsigned char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 131 + 7);
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    block[0] = static_cast<unsigned char>(done >> 20);
    if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
      std::fclose(out);
      return false;
    }
  }
  return std::fclose(out) == 0;
}

constexpr std::string_view USAGE =
    "usage: idle_bench [FOLDER]\n"
    "\n"
    "Runs the real window (under Xvfb: xvfb-run -a -s \"-screen 0 1920x1080x24\") on files made in\n"
    "a new folder inside FOLDER (an existing folder; default $TMPDIR or /tmp), removed at the end,\n"
    "and prints for 10 s in each state the frames drawn and the CPU seconds used:\n"
    "  idle on a watched folder; idle on a folder that cannot be watched; a copy waiting on a\n"
    "  conflict question; a paused copy; a running copy of a 1 GiB file (its CPU-s against cp's);\n"
    "  10 s after a copy finished\n"
    "The load average is printed beside the figures.\n"
    "\n"
    "options:\n"
    "  --help  this text\n";

}  // namespace

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {}, 1);
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "brisklane_idle_bench");
  if (scratch.path.empty()) return 1;
  const fs::path left = scratch.path / "left", right = scratch.path / "right", home = scratch.path / "home";
  const fs::path polled = left / "polled";
  fs::create_directories(polled);
  fs::create_directories(right);
  fs::create_directories(home);
  std::ofstream(left / "a.txt") << "new";
  std::ofstream(right / "a.txt") << "old";
  std::ofstream(polled / "p.txt") << "p";
  if (!write_large_file(left / "big.bin", LARGE_FILE) || !write_large_file(left / "gig.bin", GIB)) {
    fmt::print(stderr, "cannot write the large file\n");
    return 1;
  }

  const UserFolders folders = bench_user_folders(home);
  const char* title = "Brisklane idle bench";
  Shared shared;
  bool driven = false;
  std::thread driver([&] { driven = drive(shared, title, left / "gig.bin", right); });
  const auto ran = run_program_window(
      title, folders, left.string(), right.string(),
      [&](std::shared_ptr<Program> program) {
        shared.host = program->app.context.host;
        return bench_hooks(std::move(program), shared);
      },
      [&](AppContext& context) {
        // One folder cannot be watched, as when the inotify watches run out: it is polled.
        context.make_dir_watch = [polled = polled.string()](CheckAfter check_after) {
          DirWatch watch = create_dir_watch(std::move(check_after));
          if (watch.watcher) {
            auto inotify = std::move(watch.watcher->watch);
            watch.watcher->watch = [inotify = std::move(inotify), polled](const std::string& folder) {
              return folder == polled ? decltype(inotify(folder))(fail("No space left on device (os error 28)"))
                                      : inotify(folder);
            };
          }
          return watch;
        };
      });
  shared.host = nullptr;
  driver.join();
  if (!ran) fmt::print(stderr, "{}\n", ran.error());
  if (!driven) fmt::print(stderr, "a step of the bench failed\n");
  return ran && driven ? 0 : 1;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
