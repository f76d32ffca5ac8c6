// Runs the real window and frame loop (the program's own hooks, with a log of every frame) and
// drives it through X with synthetic key presses: the time from Enter on a folder of 1,000,000
// files to the first frame that shows its rows, the frames each Page_Down draws and the CPU they
// take, the rows a held Down moves, and the longest gap between frames while the folder loads
// and while one file appears in it, and while a 1 GiB archive entry is copied to be opened (the
// pointer moving all the while, so frames are due every few milliseconds). Then, in the right
// pane, the longest frame gap while a 100,000-entry zip opens, while New folder is made in a
// folder of 100,000 files, and while the folder chooser opens on that folder; then, with the
// program's disk work held back as a stalled disk holds it, while Enter in the path bar, F4 on an
// 8 MiB file and its Save wait on the disk, and while Delete takes its disks from the mount table;
// last, while F5 extracts every row of a zip of 20,000 files.
// A step that fails ends the bench naming its row and the step.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1920x1080x24" window_bench [folder for the files]
#include "app/app.h"
#include "app/file_ops.h"
#include "app/frame_logic.h"
#include "app/frame_ui.h"
#include "app/features/editor.h"
#include "app/copy_paste.h"
#include "bench_support.h"
#include "core/thread.h"
#include "platform/temp_copies.h"
#include "remote/ftp/ftp.h"
#include "shell/shell.h"
#include "support/ftp_server.h"
#include "window_driver.h"  // Xlib defines Status as a macro: results below are `auto`

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <imgui.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <tuple>
#include <cmath>
#include <mutex>
#include <thread>

namespace bl {

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t FILES = 1'000'000;
constexpr std::size_t HUNDRED_K = 100'000;  // the entries of the zip and the files of the folder of the later rows
constexpr double GAP_TARGET = 0.100;
constexpr int PRESSES = 7;
// Page_Down is held as a quick tap does and as a finger commonly does, both short of the repeat.
constexpr std::chrono::milliseconds HOLDS[] = {Driver::TAP, 90ms};
constexpr auto HELD = 1000ms;  // long enough to repeat

double between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// What the UI thread used so far: CPU, the times it waited (a lock, a join, a blocking call)
// and was put aside for another thread, and the pages it touched first (a big allocation).
struct ThreadUsage {
  double cpu = 0;
  long waits = 0, preempted = 0, page_faults = 0;

  static ThreadUsage now() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw,
            usage.ru_minflt + usage.ru_majflt};
  }
  ThreadUsage operator-(const ThreadUsage& before) const {
    return {cpu - before.cpu, waits - before.waits, preempted - before.preempted, page_faults - before.page_faults};
  }
};

// One frame as the loop ran it: its start, the end of its UI step and what the left pane showed.
struct FrameMark {
  Clock::time_point start = {}, fonts_end = {}, steps_start = {}, logic_end = {}, ui_end = {};
  ThreadUsage at_start = {};
  ThreadUsage to_logic_end = {};  // from the start to the end of the logic step
  ThreadUsage at_ui_end = {};
  double logic_cpu = 0;  // the UI thread's CPU seconds in the logic step
  std::string_view slowest_step = {};  // the logic step that took most of them
  double slowest_cpu = 0;
  std::string_view longest_step = {};  // the logic step that took most wall time
  double longest_wall = 0;
  std::string path = {};
  std::size_t rows = 0;  // 0 while loading
  std::size_t cursor = 0;
  float repeat_delay = 0, repeat_rate = 0;  // ImGui's key repeat
  std::string right_path = {};  // what the right pane showed
  std::size_t right_rows = 0;
  bool right_active = false;
  bool dialog_open = false;
  double log_lock_wait = 0;     // the UI thread's wait for the log's lock, until the next frame starts
  double looks = 0;             // the logic-only looks the loop ran after this frame, until the next
  bool chooser_listed = false;  // the folder chooser is open with its folder listed
  bool editor_loaded = false;   // the editor shows a file's text
  bool editor_saving = false;
  std::size_t saves_finished = 0;  // the editor's saves ended so far
  std::size_t ops_unfinished = 0;  // queued operations not finished
  std::size_t ops_finished = 0;    // finished ones still listed
  std::size_t selected = 0;        // the left pane's selected rows
  std::string second_name = {};    // the left pane's row after ".."
  std::string filter = {};         // the left pane's quick filter text
};

// Room for every frame of a run, so that no frame of the program moves the log to a larger block.
std::vector<FrameMark> reserved_frames() {
  std::vector<FrameMark> frames;
  frames.reserve(std::size_t{1} << 18);
  return frames;
}

struct FrameLog {
  std::mutex lock;
  std::vector<FrameMark> frames = reserved_frames();
  std::function<void(App&)> on_ui;  // run once by the next frame's UI step, as a button would

  // The frames from `from` on: the lock is held only for those, so the UI thread's hooks are
  // not kept waiting while the measuring side copies thousands of frames.
  std::vector<FrameMark> copy(std::size_t from = 0) {
    std::lock_guard guard(lock);
    return {frames.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames.size())), frames.end()};
  }
  // Taken by the UI thread's hooks: the wait for the lock is counted against the frame.
  std::unique_lock<std::mutex> lock_for_frame() {
    const auto asked = Clock::now();
    std::unique_lock guard(lock);
    if (!frames.empty()) frames.back().log_lock_wait += between(asked, Clock::now());
    return guard;
  }
  std::size_t size() {
    std::lock_guard guard(lock);
    return frames.size();
  }
  // The last frame whose UI step ended: the last one logged may still be running.
  FrameMark last_finished() {
    std::lock_guard guard(lock);
    for (auto at = frames.rbegin(); at != frames.rend(); ++at)
      if (at->ui_end != Clock::time_point{}) return *at;
    return {};
  }
};

// Says which row and which of its steps failed: the bench stops there.
bool failed(std::string_view row, std::string_view step) {
  fmt::print(stderr, "window_bench: row \"{}\": {}\n", row, step);
  return false;
}

// While held, the program's disk work (F4's read, Save's write, the path bar's check) waits, as
// on a stalled disk, so a row can watch the frames go on meanwhile.
struct DiskGate {
  std::mutex lock;
  std::condition_variable opened;
  bool held = false;

  void hold() {
    std::lock_guard guard(lock);
    held = true;
  }
  void open() {
    {
      std::lock_guard guard(lock);
      held = false;
    }
    opened.notify_all();
  }
  void pass() {
    std::unique_lock guard(lock);
    opened.wait(guard, [&] { return !held; });
  }
};

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The program's frame hooks, each frame logged.
AppHooks logged_hooks(std::shared_ptr<Program> program, FrameLog& log, std::shared_ptr<DiskGate> gate) {
  program->app.context.run_disk_task = [gate](std::function<void()> work) {
    spawn_awaited([gate, work = std::move(work)] {
      gate->pass();
      work();
    });
  };
  AppHooks hooks;
  hooks.prepare_fonts = [program, &log] {
    {
      const auto guard = log.lock_for_frame();
      log.frames.push_back({.start = Clock::now(), .at_start = ThreadUsage::now()});
    }
    const bool rebuilt = prepare_fonts(program->app);
    const auto guard = log.lock_for_frame();
    log.frames.back().fonts_end = Clock::now();
    return rebuilt;
  };
  // frame_logic's steps, run as it runs them, each one timed.
  hooks.logic = [program, &log](FrameHost&) {
    LogicFrame frame;
    frame.now = program->app.context.clock.now();
    FrameMark timed;
    const auto steps_start = Clock::now();
    for (const LogicStep& step : frame_logic_steps()) {
      const double cpu = thread_cpu_seconds();
      const auto began = Clock::now();
      step.run(program->app, frame);
      const double took = thread_cpu_seconds() - cpu, wall = between(began, Clock::now());
      timed.logic_cpu += took;
      if (took > timed.slowest_cpu) std::tie(timed.slowest_step, timed.slowest_cpu) = std::pair(step.name, took);
      if (wall > timed.longest_wall) std::tie(timed.longest_step, timed.longest_wall) = std::pair(step.name, wall);
    }
    const ThreadUsage usage = ThreadUsage::now();
    const auto guard = log.lock_for_frame();
    FrameMark& mark = log.frames.back();
    // A look the loop ran without a frame (a poll due) leaves the last frame's figures alone.
    if (mark.logic_end != Clock::time_point{}) {
      mark.looks += between(steps_start, Clock::now());
      return;
    }
    mark.steps_start = steps_start;
    mark.logic_end = Clock::now();
    mark.to_logic_end = usage - mark.at_start;
    mark.logic_cpu = timed.logic_cpu;
    mark.slowest_step = timed.slowest_step;
    mark.slowest_cpu = timed.slowest_cpu;
    mark.longest_step = timed.longest_step;
    mark.longest_wall = timed.longest_wall;
  };
  hooks.ui = [program, &log](FrameHost&) {
    std::function<void(App&)> asked;
    {
      const auto guard = log.lock_for_frame();
      asked = std::exchange(log.on_ui, nullptr);
    }
    if (asked) asked(program->app);
    frame_ui(program->app);
    const TabState& tab = active_tab(pane(program->app, Side::Left));
    const auto guard = log.lock_for_frame();
    FrameMark& mark = log.frames.back();
    mark.ui_end = Clock::now();
    mark.at_ui_end = ThreadUsage::now();
    mark.path = tab.path;
    mark.rows = tab.loading ? 0 : tab.entries.size();
    mark.cursor = tab.cursor;
    mark.selected = tab.selection.size();
    mark.second_name = tab.entries.size() > 1 ? tab.entries[1].name : std::string();
    mark.filter = tab.filter;
    mark.repeat_delay = ImGui::GetIO().KeyRepeatDelay;
    mark.repeat_rate = ImGui::GetIO().KeyRepeatRate;
    const TabState& right = active_tab(pane(program->app, Side::Right));
    mark.right_path = right.path;
    mark.right_rows = right.loading ? 0 : right.entries.size();
    mark.right_active = program->app.active_side == Side::Right;
    mark.dialog_open = program->app.dialog.has_value();
    for (const QueuedOperation& op : program->app.ops.queue) ++(op.finished ? mark.ops_finished : mark.ops_unfinished);
    const std::optional<Dialog>& dialog = program->app.dialog;
    const auto* chooser = dialog ? std::get_if<Dialog::Chooser>(&dialog->value) : nullptr;
    mark.chooser_listed = chooser && !chooser_loading(*chooser);
    const std::optional<EditorState>& editor = program->app.features.editor->state;
    mark.editor_loaded = editor && editor->content == EditorContent::Loaded;
    mark.editor_saving = editor && editor->saving;
    if (log.frames.size() > 1) {
      const FrameMark& before = log.frames[log.frames.size() - 2];
      mark.saves_finished = before.saves_finished + (before.editor_saving && !mark.editor_saving ? 1 : 0);
    }
  };
  hooks.on_exit = [program] { save_on_exit(program->app); };
  return hooks;
}

// Waits until no frame has started for `quiet`; false after `limit`.
bool wait_quiet(FrameLog& log, Clock::duration quiet, Clock::duration limit = 120s) {
  const auto give_up = Clock::now() + limit;
  std::size_t seen = log.size();
  auto since = Clock::now();
  while (Clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
    const std::size_t now_seen = log.size();
    if (now_seen != seen) {
      seen = now_seen;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

// The first frame after `from` whose UI step ended and that `shows`; none after `limit`. Each
// look copies only the frames not looked at whole before, so that a long wait beside frames due
// every few milliseconds takes no more of the machine than the frames themselves.
std::optional<FrameMark> wait_for_frame(FrameLog& log, std::size_t from, const std::function<bool(const FrameMark&)>& shows,
                                        Clock::duration limit) {
  const auto give_up = Clock::now() + limit;
  while (Clock::now() < give_up) {
    const std::vector<FrameMark> frames = log.copy(from);
    std::size_t finished = 0;
    for (const FrameMark& frame : frames) {
      if (frame.ui_end == Clock::time_point{}) break;
      if (shows(frame)) return frame;
      ++finished;
    }
    from += finished;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// The first frame after `from` whose UI step ended showing `rows` rows of `path`; none after `limit`.
std::optional<FrameMark> wait_for_rows(FrameLog& log, std::size_t from, const std::string& path, std::size_t rows,
                                       Clock::duration limit) {
  return wait_for_frame(log, from, [&](const FrameMark& m) { return m.path == path && m.rows == rows; }, limit);
}

// `bytes` of text in lines of 64 characters.
void write_text_lines(const fs::path& path, std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) text += std::string(63, static_cast<char>('a' + text.size() / 64 % 26)) + "\n";
  text.resize(bytes);
  std::ofstream(path, std::ios::binary) << text;
}

void fill_folder(const fs::path& folder, std::size_t files) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < files; ++i) {
    const int fd = ::open((folder / fmt::format("file_{:07}_{}.txt", i * 7919 % files, i)).c_str(),
                          O_CREAT | O_WRONLY | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror("create");
      std::exit(1);
    }
    ::close(fd);
  }
}

// A zip of `entries` small stored files, all at its root, as libarchive writes it.
void write_flat_zip(const fs::path& path, std::size_t entries) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_set_options(zip, "zip:compression=store");
  if (archive_write_open_filename(zip, path.c_str()) != ARCHIVE_OK) {
    fmt::print(stderr, "cannot write {}\n", path.string());
    std::exit(1);
  }
  const std::string data = "entry\n";
  for (std::size_t i = 0; i < entries; ++i) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, fmt::format("entry_{:06}.txt", i * 7919 % entries).c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(entry, 1718459130, 0);
    archive_write_header(zip, entry);
    archive_write_data(zip, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

// Where the pointer rests: over the tool bar, away from the rows.
struct PointerAt {
  int x = 1000, y = 20;
};

// Moves the pointer by a pixel every 4 ms where it rests while it lives, from its own X
// connection, so that frames are due all the time and a frame held up shows as a gap.
class PointerMover {
 public:
  explicit PointerMover(Window window, PointerAt at = {})
      : thread_([this, window, at] {
          Display* own = XOpenDisplay(nullptr);
          for (int step = 0; moving_; ++step) {
            XWarpPointer(own, None, window, 0, 0, 0, 0, at.x + step % 2, at.y);
            XFlush(own);
            std::this_thread::sleep_for(4ms);
          }
          XCloseDisplay(own);
        }) {}
  PointerMover(const PointerMover&) = delete;
  PointerMover& operator=(const PointerMover&) = delete;
  ~PointerMover() {
    moving_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> moving_ = true;
  std::thread thread_;
};

// The longest time between the starts of two frames, the later one starting in (from, to], and
// the frame that took it: its logic step, its UI step, then its drawing and the wait.
struct Gap {
  double seconds = 0, logic = 0, logic_cpu = 0, ui = 0, rest = 0;
  std::string_view slowest_step;
  double slowest_cpu = 0;
  FrameMark frame;
  ThreadUsage after_ui = {};  // the UI thread's from the end of the UI step to the next frame
};
Gap longest_gap(const std::vector<FrameMark>& marks, Clock::time_point from, Clock::time_point to) {
  Gap longest;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    const FrameMark& frame = marks[i - 1];
    const double gap = between(frame.start, marks[i].start);
    if (marks[i].start <= from || marks[i].start > to || gap <= longest.seconds) continue;
    longest = {gap,         between(frame.start, frame.logic_end), frame.logic_cpu, between(frame.logic_end, frame.ui_end),
               between(frame.ui_end, marks[i].start), frame.slowest_step, frame.slowest_cpu, frame,
               marks[i].at_start - frame.at_ui_end};
  }
  return longest;
}

// Where the frame before the gap spent its time up to the end of its logic step, and how the UI
// thread fared meanwhile: CPU against wall time, waits and preemptions tell work from waiting.
std::string frame_logic_detail(const Gap& gap) {
  const FrameMark& f = gap.frame;
  if (f.fonts_end == Clock::time_point{}) return "no frame";
  return fmt::format("fonts {:.3f} s, ImGui's new frame {:.3f} s, longest step {} {:.3f} s; UI thread to the "
                     "logic's end: {:.3f} s of CPU, {} waits, {} preemptions, {} page faults; the bench's log "
                     "lock held it {:.3f} s; logic-only looks after it {:.3f} s; from the UI step's end "
                     "to the next frame: {:.3f} s of CPU, {} waits, {} preemptions",
                     between(f.start, f.fonts_end), between(f.fonts_end, f.steps_start),
                     f.longest_step, f.longest_wall, f.to_logic_end.cpu, f.to_logic_end.waits,
                     f.to_logic_end.preempted, f.to_logic_end.page_faults, f.log_lock_wait, f.looks, gap.after_ui.cpu,
                     gap.after_ui.waits, gap.after_ui.preempted);
}

// ---- open a 1 GiB archive entry ----

constexpr std::uintmax_t ENTRY_BYTES = std::uintmax_t{1} << 30;

// Where the row's archive and the copy of its entry lie.
struct ArchiveRow {
  fs::path folder;  // holds zeros.zip beside the big folder
  fs::path copy;    // the private copy the open makes
};

// Before the window starts: a zip made by `zip` holding ENTRY_BYTES of zeros, and an xdg-open
// first on PATH that opens nothing, so that the finished copy goes to no program.
std::optional<ArchiveRow> prepare_archive_row(const fs::path& scratch, const fs::path& folder,
                                              const UserFolders& folders) {
  const fs::path zeros = scratch / "zeros.bin";
  std::ofstream(zeros).close();
  fs::resize_file(zeros, ENTRY_BYTES);
  if (!run_tool({"zip", "-q", "-j", (folder / "zeros.zip").string(), zeros.string()})) return std::nullopt;
  fs::remove(zeros);
  const fs::path bin = scratch / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
  const std::optional<std::string> root = private_temp_root(folders);
  if (!root) return std::nullopt;
  return ArchiveRow{folder, fs::path(*root) / "brisklane_open" / "zeros.bin"};
}

// Backspace to the folder holding the zip, Enter on it, Enter on its one entry: the longest gap
// between frames from that Enter until the copy is whole and handed over.
constexpr std::string_view ENTRY_ROW = "open a 1 GiB archive entry";
bool open_archive_entry_row(const Driver& driver, FrameLog& log, const ArchiveRow& row) {
  const std::size_t from = log.size();
  driver.tap(XK_BackSpace);
  if (!wait_for_rows(log, from, row.folder.string(), 5, 60s)) {  // "..", big, hundred, many.zip, zeros.zip
    const FrameMark last = log.copy().back();
    return failed(ENTRY_ROW, fmt::format("Backspace never showed the folder holding the zip: {} with {} rows",
                                         last.path, last.rows));
  }
  driver.tap(XK_End);
  if (!wait_quiet(log, 300ms)) return failed(ENTRY_ROW, "End on the zip never settled");
  const std::size_t before_enter = log.size();
  driver.tap(XK_Return);
  const auto in_archive = [](const FrameMark& m) { return m.path.starts_with("/ARCHIVE/") && m.rows > 0; };
  if (!wait_for_frame(log, before_enter, in_archive, 60s) || !wait_quiet(log, 300ms)) {
    return failed(ENTRY_ROW, "Enter on the zip never opened it in the left pane");
  }
  driver.tap(XK_End);
  if (!wait_quiet(log, 300ms)) return failed(ENTRY_ROW, "End on the entry never settled");
  Clock::time_point pressed, whole;
  {
    const PointerMover mover(driver.window);
    std::this_thread::sleep_for(300ms);
    pressed = Clock::now();
    driver.tap(XK_Return);
    std::error_code ec;
    while (Clock::now() - pressed < 120s && !(fs::file_size(row.copy, ec) == ENTRY_BYTES && !ec))
      std::this_thread::sleep_for(2ms);
    whole = Clock::now();
    std::this_thread::sleep_for(300ms);  // the frames that hand it over
  }
  if (whole - pressed >= 120s) return failed(ENTRY_ROW, "Enter on the entry: its copy never became whole");
  const std::vector<FrameMark> marks = log.copy();
  const Gap longest = longest_gap(marks, pressed, marks.back().start);
  fmt::print("open a 1 GiB archive entry: the copy whole {:.3f} s after Enter; longest frame gap meanwhile {:.3f} s "
             "(target <= 0.100 s: {}): frame logic {:.3f} s ({:.3f} s of it in {}), UI {:.3f} s, drawing and waiting "
             "{:.3f} s [{}] | {}\n",
             between(pressed, whole), longest.seconds, longest.seconds <= 0.1 ? "met" : "missed", longest.logic,
             longest.slowest_cpu, longest.slowest_step, longest.ui, longest.rest, frame_logic_detail(longest),
             load_average_line());
  return true;
}


// Presses with the pointer moving, waits for the first frame that `shows`, and prints how long
// that took and the longest frame gap from the press to 0.2 s after that frame. With a gate the
// disk work is held for HELD_DISK after the press and the target is the gap while it was held.
constexpr auto HELD_DISK = 1s;
bool gap_row(FrameLog& log, const Driver& driver, std::string_view what, const std::function<void()>& press,
             const std::function<bool(const FrameMark&)>& shows, DiskGate* gate = nullptr, double* measured = nullptr,
             double target = GAP_TARGET, double* shown_after = nullptr, PointerAt pointer = {},
             double* longest_work = nullptr) {
  if (!wait_quiet(log, 300ms)) return failed(what, "the frames before the key never settled");
  const std::size_t from = log.size();
  std::optional<FrameMark> shown;
  Clock::time_point pressed, released;
  {
    const PointerMover mover(driver.window, pointer);
    std::this_thread::sleep_for(300ms);
    if (gate) gate->hold();
    pressed = Clock::now();
    press();
    if (gate) {
      std::this_thread::sleep_for(HELD_DISK);
      released = Clock::now();
      gate->open();
    }
    shown = wait_for_frame(log, from, shows, 180s);
    std::this_thread::sleep_for(200ms);
  }
  if (!shown) return failed(what, "what the key does was never shown");
  const std::vector<FrameMark> marks = log.copy();
  const Gap longest = longest_gap(marks, pressed, marks.back().start);
  const Gap held = gate ? longest_gap(marks, pressed, released) : longest;
  if (measured) *measured = held.seconds;
  if (shown_after) *shown_after = between(pressed, shown->ui_end);
  if (longest_work) {
    // A frame's own work, from its start to the end of its UI step, without the display's wait.
    *longest_work = 0;
    for (const FrameMark& m : marks)
      if (m.start > pressed && m.ui_end != Clock::time_point{}) *longest_work = std::max(*longest_work, between(m.start, m.ui_end));
  }
  const std::string while_held =
      gate ? fmt::format("longest frame gap while the disk was held {:.1f} s: {:.3f} s; ", between(pressed, released),
                         held.seconds)
           : std::string();
  fmt::print("{}: shown {:.3f} s after the key; {}longest frame gap {:.3f} s (target <= {:.3f} s{}: {}): frame "
             "logic {:.3f} s ({:.3f} s of CPU in {}), UI {:.3f} s, drawing and waiting {:.3f} s [{}] | {}\n",
             what, between(pressed, shown->ui_end), while_held, longest.seconds, target,
             gate ? " while held" : "", held.seconds <= target ? "met" : "MISSED", longest.logic,
             longest.slowest_cpu, longest.slowest_step, longest.ui, longest.rest, frame_logic_detail(longest),
             load_average_line());
  return true;
}

void chord(const Driver& driver, KeySym modifier, KeySym key) {
  const KeyCode held = XKeysymToKeycode(driver.display, modifier);
  XTestFakeKeyEvent(driver.display, held, True, 0);
  XFlush(driver.display);
  driver.tap(key);
  XTestFakeKeyEvent(driver.display, held, False, 0);
  XFlush(driver.display);
}

// Types `text` key by key, with Shift where the character needs it (capitals, "_").
void type_text(const Driver& driver, std::string_view text) {
  const KeyCode shift = XKeysymToKeycode(driver.display, XK_Shift_L);
  for (const char c : text) {
    const KeySym symbol = c == '/' ? XK_slash : c == '_' ? XK_underscore : c == '.' ? XK_period : c == '-' ? XK_minus
                          : XStringToKeysym(std::string(1, c).c_str());
    const bool shifted = std::isupper(static_cast<unsigned char>(c)) != 0 || c == '_';
    if (shifted) XTestFakeKeyEvent(driver.display, shift, True, 0);
    driver.tap(symbol);
    if (shifted) XTestFakeKeyEvent(driver.display, shift, False, 0);
    XFlush(driver.display);
  }
}

// The rows that wait on a disk, in the right pane from `hundred`: Enter in the path bar to
// `edit` (rows "..", eight.txt, gone.txt), F4 on the 8 MiB file and its Save, each with the disk
// held; then Delete of gone.txt, whose disks come from the watched mount table.
bool held_disk_rows(FrameLog& log, const Driver& driver, DiskGate& gate, const fs::path& edit) {
  constexpr std::string_view ENTER = "Enter in the path bar";
  // Ctrl+L puts the keyboard cursor in the field; Ctrl+A selects the path, so the typed one
  // replaces it.
  chord(driver, XK_Control_L, XK_l);
  if (!wait_quiet(log, 300ms)) return failed(ENTER, "Ctrl+L never settled");
  chord(driver, XK_Control_L, XK_a);
  if (!wait_quiet(log, 300ms)) return failed(ENTER, "Ctrl+A never settled");
  type_text(driver, edit.string());
  if (!gap_row(log, driver, ENTER, [&] { driver.tap(XK_Return); },
               [&](const FrameMark& m) { return m.right_path == edit.string() && m.right_rows == 3; }, &gate)) {
    const FrameMark last = log.copy().back();
    return failed(ENTER, fmt::format("the right pane shows {} with {} rows", last.right_path, last.right_rows));
  }

  driver.tap(XK_Down);
  if (!gap_row(log, driver, "F4 on an 8 MiB file", [&] { driver.tap(XK_F4); },
               [](const FrameMark& m) { return m.editor_loaded; }, &gate))
    return false;
  const std::size_t saves = log.last_finished().saves_finished;
  if (!gap_row(log, driver, "Save of the 8 MiB file", [&] { chord(driver, XK_Control_L, XK_s); },
               [saves](const FrameMark& m) { return m.saves_finished > saves; }, &gate))
    return false;
  driver.tap(XK_Escape);
  if (!wait_quiet(log, 300ms)) return failed("Save of the 8 MiB file", "Escape never closed the editor");

  // The confirmation takes no key: its button is pressed on the UI thread.
  constexpr std::string_view DELETE = "Delete (its disks from the mount table)";
  const std::string gone = (edit / "gone.txt").string();
  return gap_row(
      log, driver, DELETE,
      [&] {
        std::lock_guard guard(log.lock);
        log.on_ui = [gone](App& app) {
          apply_file_op(app, FileOpRequest{FileOpRequest::Delete{{gone}, Side::Right, true}});
        };
      },
      [&](const FrameMark& m) { return m.right_path == edit.string() && m.right_rows == 2; });
}

// The right pane, on `parent` (rows "..", big, hundred, many.zip, zeros.zip): the zip opened, then in the
// folder of 100,000 files a new folder made; then the rows that wait on a disk, and back in that
// folder the folder chooser opened on it.
bool drive_right_pane(FrameLog& log, const Driver& driver, const fs::path& parent, DiskGate& gate,
                      const fs::path& edit) {
  const std::string hundred = (parent / "hundred").string();
  // The key tapped, then the first frame after it that shows `what`.
  const auto tap_until = [&](KeySym key, const std::function<bool(const FrameMark&)>& what) {
    const std::size_t from = log.size();
    driver.tap(key);
    return wait_for_frame(log, from, what, 180s).has_value() && wait_quiet(log, 300ms);
  };
  const std::string zip_row = fmt::format("opening a zip of {} entries", HUNDRED_K);
  driver.tap(XK_Tab);
  if (!wait_quiet(log, 300ms)) return failed(zip_row, "Tab to the right pane never settled");
  for (int i = 0; i < 3; ++i) driver.tap(XK_Down);
  if (!gap_row(log, driver, zip_row, [&] { driver.tap(XK_Return); },
               [](const FrameMark& m) { return m.right_path.starts_with("/ARCHIVE/") && m.right_rows >= HUNDRED_K; }))
    return false;

  const std::string new_folder_row = fmt::format("New folder in a folder of {} files", HUNDRED_K);
  // Up out of the archive (the cursor on ".."), then into the folder.
  if (!tap_until(XK_BackSpace, [&](const FrameMark& m) { return m.right_path == parent.string() && m.right_rows == 5; })) {
    const FrameMark last = log.copy().back();
    return failed(new_folder_row, fmt::format("Backspace out of the zip never showed its folder's 5 rows: {} with {} rows",
                                              last.right_path, last.right_rows));
  }
  for (int i = 0; i < 2; ++i) driver.tap(XK_Down);
  if (!tap_until(XK_Return, [&](const FrameMark& m) { return m.right_path == hundred && m.right_rows == HUNDRED_K + 1; }))
    return failed(new_folder_row, "Enter on the folder never showed its rows");

  driver.tap(XK_F7);
  if (!gap_row(log, driver, new_folder_row, [&] { driver.tap(XK_Return); },
               [&](const FrameMark& m) { return m.right_path == hundred && m.right_rows == HUNDRED_K + 2; }))
    return false;

  // The rows that wait on a disk come before the chooser, whose dialog stays open behind it.
  if (!held_disk_rows(log, driver, gate, edit)) return false;
  const std::size_t before_back = log.size();
  chord(driver, XK_Alt_L, XK_Left);
  if (!wait_for_frame(log, before_back, [&](const FrameMark& m) { return m.right_path == hundred && m.right_rows == HUNDRED_K + 2; }, 180s) ||
      !wait_quiet(log, 300ms))
    return failed("Back to the folder of 100,000 files", "Alt+Left never showed it again");
  // Back puts the cursor on "..", which there is nothing to compress of.
  driver.tap(XK_Down);

  // The palette's "Compress selection to zip" opens the chooser on the folder shown.
  const std::string chooser_row = fmt::format("opening the folder chooser on a folder of {} files", HUNDRED_K);
  chord(driver, XK_Control_L, XK_k);
  if (!wait_quiet(log, 300ms)) return failed(chooser_row, "Ctrl+K never settled");
  type_text(driver, "compress");
  if (!gap_row(log, driver, chooser_row, [&] { driver.tap(XK_Return); },
               [](const FrameMark& m) { return m.chooser_listed; }))
    return false;
  driver.tap(XK_Escape);
  if (!wait_quiet(log, 300ms)) return failed(chooser_row, "Escape never closed the chooser");
  return true;
}

// A row's longest frame gaps over its rounds: the median, the spread, and met when every round met.
void print_gap_rounds(std::string_view row, const std::vector<double>& gaps, double target) {
  const auto [least, most] = std::ranges::minmax(gaps);
  fmt::print("{}: longest frame gap median {:.3f} s over {} rounds (spread {:.3f} to {:.3f} s; target <= {:.3f} s: "
             "{}) | {}\n",
             row, median(gaps), gaps.size(), least, most, target, most <= target ? "met" : "MISSED",
             load_average_line());
}

// ---- the whole of a folder of 1,000,000 files at once: selected, cleared, sorted, filtered ----

// Where the left pane's "Name" header lies in the window at 100 %.
constexpr int NAME_HEADER_X = 252, NAME_HEADER_Y = 178;

// In the left pane on the big folder, three times each: Ctrl+A until every row is selected,
// Escape until none is (each frame's own work against a refresh of 16.7 ms, and the frame gaps
// against that refresh with a scheduling margin: frames wait for the display, so a gap is one
// refresh at the least); a click on the "Name" header until the other end of the folder heads
// the rows; a key of the quick filter until its rows show, and Escape (frame gaps against 100 ms).
bool whole_folder_rows(FrameLog& log, const Driver& driver) {
  constexpr double FRAME = 1.0 / 60, REFRESH_GAP = FRAME + 0.004;
  constexpr std::size_t rows = FILES + 1;
  // fill_folder's names, first and last in name order.
  const std::string first = "file_0000000_0.txt";
  std::size_t last_made = 0;
  while (last_made * 7919 % FILES != FILES - 1) ++last_made;
  const std::string last = fmt::format("file_{:07}_{}.txt", FILES - 1, last_made);
  const std::string all = fmt::format("Ctrl+A on {} rows", FILES), none = fmt::format("Escape on {} selected rows", FILES),
                    click = fmt::format("a click on the Name header of {} rows", FILES),
                    key = fmt::format("a quick filter key on {} rows", FILES);
  std::vector<double> all_gaps, none_gaps, all_work, none_work, click_gaps, key_gaps, click_times;
  for (int round = 0; round < 3; ++round) {
    double gap = 0, work = 0;
    if (!gap_row(log, driver, all, [&] { chord(driver, XK_Control_L, XK_a); },
                 [&](const FrameMark& m) { return m.selected == rows - 1; }, nullptr, &gap, REFRESH_GAP, nullptr, {}, &work))
      return false;
    all_gaps.push_back(gap);
    all_work.push_back(work);
    if (!gap_row(log, driver, none, [&] { driver.tap(XK_Escape); }, [](const FrameMark& m) { return m.selected == 0; },
                 nullptr, &gap, REFRESH_GAP, nullptr, {}, &work))
      return false;
    none_gaps.push_back(gap);
    none_work.push_back(work);
    // Descending, then back to ascending: each click shows the other end first.
    for (const std::string& heads : {last, first}) {
      // The pointer rests on the header, so the press lands there whatever the mover does.
      const auto clicked = [&driver] { driver.press_button(); };
      double shown = 0;
      if (!gap_row(log, driver, click, clicked, [&](const FrameMark& m) { return m.second_name == heads; }, nullptr, &gap,
                   GAP_TARGET, &shown, {NAME_HEADER_X, NAME_HEADER_Y}))
        return false;
      click_gaps.push_back(gap);
      click_times.push_back(shown);
    }
    if (!gap_row(log, driver, key, [&] { driver.tap(XK_7); }, [](const FrameMark& m) { return m.filter == "7"; }, nullptr,
                 &gap))
      return false;
    key_gaps.push_back(gap);
    driver.tap(XK_Escape);
    if (!wait_for_frame(log, log.size(), [](const FrameMark& m) { return m.filter.empty(); }, 60s))
      return failed(key, "Escape never cleared the filter");
  }
  const auto print_work = [FRAME](std::string_view row, const std::vector<double>& works) {
    fmt::print("{}: the longest frame's own work (logic and UI step) median {:.4f} s over {} rounds (most {:.4f} s; "
               "target <= {:.4f} s: {}) | {}\n",
               row, median(works), works.size(), std::ranges::max(works), FRAME,
               std::ranges::max(works) <= FRAME ? "met" : "MISSED", load_average_line());
  };
  print_gap_rounds(all, all_gaps, REFRESH_GAP);
  print_work(all, all_work);
  print_gap_rounds(none, none_gaps, REFRESH_GAP);
  print_work(none, none_work);
  print_gap_rounds(click, click_gaps, GAP_TARGET);
  fmt::print("{}: shown after the click, median {:.3f} s over {} clicks (spread {:.3f} to {:.3f} s) | {}\n", click,
             median(click_times), click_times.size(), std::ranges::min(click_times), std::ranges::max(click_times),
             load_average_line());
  print_gap_rounds(key, key_gaps, GAP_TARGET);
  return true;
}

// Runs `asked` on the UI thread at the next frame and waits for a frame that `shows`; the
// pointer moves meanwhile, since an idle window draws no frame to run it in.
bool on_ui_until(FrameLog& log, const Driver& driver, std::function<void(App&)> asked,
                 const std::function<bool(const FrameMark&)>& shows) {
  const std::size_t from = log.size();
  {
    std::lock_guard guard(log.lock);
    log.on_ui = std::move(asked);
  }
  bool shown = false;
  {
    const PointerMover mover(driver.window);
    shown = wait_for_frame(log, from, shows, 180s).has_value();
  }
  return shown && wait_quiet(log, 300ms);
}

// F5 on every row of a zip of 20,000 files, from the right pane into an empty folder in the left
// one: the longest frame gap from the key until the left pane lists every extracted file.
constexpr std::size_t TWENTY_K = 20'000;
bool extract_selected_row(FrameLog& log, const Driver& driver, const fs::path& twenty, const fs::path& out) {
  const std::string row = fmt::format("F5 on {} selected rows of a zip", TWENTY_K);
  // Both panes taken to their folders as a bookmark would take them, with no dialog left open
  // by the rows before; the right one is active.
  const auto arrived = [&](const FrameMark& m) {
    return m.path == out.string() && m.rows == 1 && m.right_path == twenty.string() && m.right_rows == 2 && !m.dialog_open;
  };
  const auto move_panes = [out, twenty](App& app) {
    app.dialog.reset();
    go_to_disk_folder(active_tab_mut(pane(app, Side::Left)), out.string());
    go_to_disk_folder(active_tab_mut(pane(app, Side::Right)), twenty.string());
  };
  if (!on_ui_until(log, driver, move_panes, arrived)) {
    const FrameMark last = log.copy().back();
    return failed(row, fmt::format("the panes never showed their folders: {} with {} rows, {} with {} rows", last.path,
                                   last.rows, last.right_path, last.right_rows));
  }
  driver.tap(XK_End);
  if (!wait_quiet(log, 300ms)) return failed(row, "End on the zip never settled");
  const std::size_t before_enter = log.size();
  driver.tap(XK_Return);
  const auto in_zip = [](const FrameMark& m) { return m.right_path.starts_with("/ARCHIVE/") && m.right_rows == TWENTY_K + 1; };
  if (!wait_for_frame(log, before_enter, in_zip, 60s) || !wait_quiet(log, 300ms)) {
    const FrameMark last = log.copy().back();
    return failed(row, fmt::format("Enter on the zip never listed its rows: left {} with {} rows, right {} with {} rows, "
                                   "the {} pane active{}", last.path, last.rows, last.right_path, last.right_rows,
                                   last.right_active ? "right" : "left", last.dialog_open ? ", a dialog open" : ""));
  }
  // Rounds, each into an empty folder of its own beside `out`, for the spread.
  constexpr int ROUNDS = 3;
  std::vector<double> gaps;
  for (int round = 0; round < ROUNDS; ++round) {
    const fs::path into = round == 0 ? out : fs::path(out.string() + std::to_string(round + 1));
    if (round > 0) {
      fs::create_directories(into);
      const auto empty = [&](const FrameMark& m) { return m.path == into.string() && m.rows == 1; };
      if (!on_ui_until(log, driver, [into](App& app) { go_to_disk_folder(active_tab_mut(pane(app, Side::Left)), into.string()); },
                       empty))
        return failed(row, "the next empty folder never showed");
    }
    chord(driver, XK_Control_L, XK_a);
    double gap = 0;
    if (!gap_row(log, driver, row, [&] { driver.tap(XK_F5); },
                 [&](const FrameMark& m) { return m.path == into.string() && m.rows == TWENTY_K + 1; }, nullptr, &gap))
      return false;
    gaps.push_back(gap);
  }
  print_gap_rounds(row, gaps, GAP_TARGET);
  return true;
}

// ---- a whole selection acted on, in a folder of 100,000 files and on a server's 20,000 ----

constexpr std::size_t SERVER_FILES = 20'000;
constexpr int SELECTION_ROUNDS = 3;

// The selection rows of one folder, `rounds` times: in the left pane on `folder` (`rows` rows
// with ".." where it has one), the right pane on an empty local folder of its own each round:
// Ctrl+A then Ctrl+M to the batch rename dialog (Escape closes it); Ctrl+A then F5 until the
// right pane lists every copy; Ctrl+A then Delete in the left pane to its confirmation, and
// the confirmed deletion, made permanent so that the Recycle Bin's own speed stays out of it,
// until its operation has finished. `left_tab` takes the left pane to the folder; `refill`
// puts its files back for the next round.
struct SelectionRows {
  std::string name;  // "local" or "server"
  std::size_t rows = 0;
  std::function<void(App&)> left_tab;
  std::function<void()> refill;
  fs::path out;  // the right pane's empty folders are made beside it
};

bool selection_rounds(FrameLog& log, const Driver& driver, const SelectionRows& sel) {
  const std::string rename_row = fmt::format("Ctrl+A then Ctrl+M on {} {} rows", sel.rows, sel.name);
  const std::string copy_row = fmt::format("Ctrl+A then F5 of {} {} rows", sel.rows, sel.name);
  const std::string delete_row = fmt::format("Ctrl+A then Delete of {} {} rows (to the confirmation)", sel.rows, sel.name);
  const std::string confirmed_row = fmt::format("the confirmed delete of {} {} rows", sel.rows, sel.name);
  std::vector<double> rename_gaps, copy_gaps, delete_gaps, confirmed_gaps;
  for (int round = 0; round < SELECTION_ROUNDS; ++round) {
    const fs::path into = sel.out.string() + fmt::format("_{}_{}", sel.name, round);
    fs::create_directories(into);
    if (round > 0) sel.refill();
    const auto placed = [&](const FrameMark& m) {
      return m.rows >= sel.rows && m.right_path == into.string() && m.right_rows == 1 && !m.right_active &&
             !m.dialog_open && m.ops_unfinished == 0;
    };
    if (!on_ui_until(log, driver,
                     [&sel, into](App& app) {
                       app.dialog.reset();
                       app.ops.queue.clear();
                       sel.left_tab(app);
                       go_to_disk_folder(active_tab_mut(pane(app, Side::Right)), into.string());
                       app.active_side = Side::Left;
                     },
                     placed)) {
      const FrameMark last = log.copy().back();
      return failed(rename_row, fmt::format("the panes never showed their folders: {} with {} rows, {} with {} rows",
                                            last.path, last.rows, last.right_path, last.right_rows));
    }
    double gap = 0;
    if (!gap_row(log, driver, rename_row,
                 [&] {
                   chord(driver, XK_Control_L, XK_a);
                   chord(driver, XK_Control_L, XK_m);
                 },
                 [](const FrameMark& m) { return m.dialog_open; }, nullptr, &gap))
      return false;
    rename_gaps.push_back(gap);
    // Escape leaves a dialog open: Cancel's effect, on the UI thread.
    if (!on_ui_until(log, driver, [](App& app) { app.dialog.reset(); }, [](const FrameMark& m) { return !m.dialog_open; }))
      return failed(rename_row, "the dialog never closed");

    if (!gap_row(log, driver, copy_row,
                 [&] {
                   chord(driver, XK_Control_L, XK_a);
                   driver.tap(XK_F5);
                 },
                 [&](const FrameMark& m) {
                   return m.right_rows == sel.rows + 1 && m.ops_unfinished == 0 && m.ops_finished > 0;
                 },
                 nullptr, &gap))
      return false;
    copy_gaps.push_back(gap);

    if (!gap_row(log, driver, delete_row,
                 [&] {
                   chord(driver, XK_Control_L, XK_a);
                   driver.tap(XK_Delete);
                 },
                 [](const FrameMark& m) { return m.dialog_open; }, nullptr, &gap))
      return false;
    delete_gaps.push_back(gap);
    const std::size_t finished_before = log.last_finished().ops_finished;
    if (!gap_row(log, driver, confirmed_row,
                 [&] {
                   std::lock_guard guard(log.lock);
                   log.on_ui = [](App& app) {
                     auto* confirm = app.dialog ? std::get_if<Dialog::DeleteConfirm>(&app.dialog->value) : nullptr;
                     if (!confirm) return;
                     // As the dialog's button does: the items go with the request.
                     FileOpRequest::Delete request{std::move(confirm->items), confirm->side, true};
                     app.dialog.reset();
                     apply_file_op(app, FileOpRequest{std::move(request)});
                   };
                 },
                 [&](const FrameMark& m) { return m.ops_unfinished == 0 && m.ops_finished > finished_before; },
                 nullptr, &gap))
      return false;
    confirmed_gaps.push_back(gap);
  }
  print_gap_rounds(rename_row, rename_gaps, GAP_TARGET);
  print_gap_rounds(copy_row, copy_gaps, GAP_TARGET);
  print_gap_rounds(delete_row, delete_gaps, GAP_TARGET);
  print_gap_rounds(confirmed_row, confirmed_gaps, GAP_TARGET);
  return true;
}

// Both selection rows: the local folder of 100,000 files, then the server's 20,000.
bool selection_rows(FrameLog& log, const fs::path& local, const FtpServer& server, const fs::path& out,
                    const char* title) {
  Driver driver;
  if (!driver.attach(title)) return failed("selection rows", "the window never showed (no display, no XTest?)");
  if (!wait_quiet(log, 500ms)) return failed("selection rows", "the first frames never settled");
  const SelectionRows on_disk{"local", HUNDRED_K,
                              [local](App& app) { go_to_disk_folder(active_tab_mut(pane(app, Side::Left)), local.string()); },
                              [local] { fill_folder(local, HUNDRED_K); }, out};
  const RemoteParams params = server.params();
  const SelectionRows on_server{
      "server", SERVER_FILES,
      [params](App& app) {
        Pane& left = pane(app, Side::Left);
        std::erase_if(left.tabs, [](const TabState& tab) { return std::holds_alternative<RemoteLocation>(tab.location); });
        auto connection = ftp_connect(params);
        if (!connection) return;
        left.tabs.push_back(new_remote_tab(
            RemoteLocation{params, remote_root_path(params), std::shared_ptr<RemoteFs>(std::move(*connection))}));
        left.active = left.tabs.size() - 1;
      },
      [&server] { fill_folder(server.root(), SERVER_FILES); }, out};
  return selection_rounds(log, driver, on_disk) && selection_rounds(log, driver, on_server);
}

// The measuring side, on its own thread while the window runs; false when a step failed.
// Enter on the big folder, the second row after "..", until its rows show.
bool enter_big_folder(FrameLog& log, const Driver& driver, const fs::path& big) {
  constexpr std::string_view ENTER_ROW = "Enter on a folder of 1,000,000 files";
  if (!wait_quiet(log, 500ms)) return failed(ENTER_ROW, "the first frames never settled");
  driver.tap(XK_Down);
  if (!wait_quiet(log, 300ms)) return failed(ENTER_ROW, "Down never settled");
  std::size_t from = log.size();
  std::optional<FrameMark> shown;
  Clock::time_point pressed;
  {
    const PointerMover mover(driver.window);
    std::this_thread::sleep_for(300ms);
    pressed = Clock::now();
    driver.tap(XK_Return);
    shown = wait_for_rows(log, from, big.string(), FILES + 1, 180s);
  }
  if (!shown) return failed(ENTER_ROW, "the folder's rows never showed");
  fmt::print("Enter to the first frame showing {} rows: {:.3f} s; longest frame gap meanwhile {:.3f} s\n", FILES,
             between(pressed, shown->ui_end), longest_gap(log.copy(), pressed, shown->start).seconds);
  if (!wait_quiet(log, 500ms)) return failed(ENTER_ROW, "the frames after the rows never settled");
  return true;
}

bool drive(FrameLog& log, const fs::path& big, const char* title, const ArchiveRow& archive_row, DiskGate& gate,
           const fs::path& edit, const fs::path& twenty, const fs::path& out) {
  Driver driver;
  if (!driver.attach(title)) return failed("Enter on a folder", "the window never showed (no display, no XTest?)");
  if (!enter_big_folder(log, driver, big)) return false;
  std::size_t from = log.size();
  for (const auto hold : HOLDS) {
    std::vector<double> frames, cpu, elapsed;
    for (int press = 0; press < PRESSES; ++press) {
      from = log.size();
      const double cpu_before = cpu_seconds();
      const auto start = Clock::now();
      driver.tap(XK_Page_Down, hold);
      if (!wait_quiet(log, 400ms)) return failed("Page_Down", "the frames of a press never settled");
      const std::vector<FrameMark> marks = log.copy();
      frames.push_back(static_cast<double>(marks.size() - from));
      cpu.push_back(cpu_seconds() - cpu_before);
      elapsed.push_back(marks.size() > from ? between(start, marks.back().ui_end) : 0.0);
    }
    fmt::print("Page_Down held {} ms in {} rows: {:.0f} frames per key press (median of {}), {:.1f} ms of CPU, "
               "last frame {:.1f} ms after the press\n",
               hold.count(), FILES, median(frames), PRESSES, median(cpu) * 1e3, median(elapsed) * 1e3);
  }

  // A held key repeats at ImGui's delay and rate, with the frames its repeats need.
  from = log.size();
  driver.tap(XK_Down, HELD);
  if (!wait_quiet(log, 400ms)) return failed("Down held", "the frames of the repeats never settled");
  {
    const std::vector<FrameMark> marks = log.copy();
    const FrameMark& last = marks.back();
    const double due = 1 + std::floor((std::chrono::duration<double>(HELD).count() - last.repeat_delay) / last.repeat_rate);
    fmt::print("Down held {} ms: the cursor moved {} rows in {} frames (ImGui's repeat delay {:.0f} ms and rate "
               "{:.0f} ms give about {:.0f})\n",
               HELD.count(), last.cursor - marks[from - 1].cursor, marks.size() - from, last.repeat_delay * 1e3,
               last.repeat_rate * 1e3, due);
  }

  if (!whole_folder_rows(log, driver)) return false;

  // The pointer keeps moving, so a frame is due every few milliseconds; one file appears, a
  // round at a time.
  const std::string APPEAR_ROW = fmt::format("one file appearing in {} rows", FILES);
  constexpr int APPEAR_ROUNDS = 3;
  std::vector<double> gaps;
  bool all_met = true;
  for (int round = 0; round < APPEAR_ROUNDS; ++round) {
    std::optional<FrameMark> appeared;
    Clock::time_point created;
    {
      const PointerMover mover(driver.window);
      std::this_thread::sleep_for(500ms);
      from = log.size();
      created = Clock::now();
      std::ofstream(big / fmt::format("appeared_{}.txt", round)) << "new";
      appeared = wait_for_rows(log, from, big.string(), FILES + 2 + static_cast<std::size_t>(round), 180s);
      std::this_thread::sleep_for(300ms);
    }
    if (!appeared) return failed(APPEAR_ROW, "the new file never showed");
    const std::vector<FrameMark> marks = log.copy();
    const Gap longest = longest_gap(marks, created, marks.back().start);
    const Gap before = longest_gap(marks, created - 400ms, created);
    const double shown_after = between(created, appeared->ui_end);
    all_met = all_met && shown_after <= 0.2;
    gaps.push_back(longest.seconds);
    fmt::print("{}: shown {:.3f} s after it was made (target <= 0.200 s); longest frame gap {:.3f} s (target <= "
               "0.050 s; {:.3f} s in the 0.4 s before): frame logic {:.3f} s ({:.3f} s of CPU, {:.3f} s of it in {}), "
               "UI {:.3f} s, drawing and waiting {:.3f} s [{}] | {}\n",
               APPEAR_ROW, shown_after, longest.seconds, before.seconds, longest.logic, longest.logic_cpu,
               longest.slowest_cpu, longest.slowest_step, longest.ui, longest.rest, frame_logic_detail(longest),
               load_average_line());
  }
  print_gap_rounds(APPEAR_ROW, gaps, 0.05);
  if (!all_met) fmt::print("{}: shown later than 0.200 s in a round: MISSED\n", APPEAR_ROW);
  // The left pane's last row, then the right pane's.
  return open_archive_entry_row(driver, log, archive_row) &&
         drive_right_pane(log, driver, big.parent_path(), gate, edit) && extract_selected_row(log, driver, twenty, out);
}

constexpr std::string_view USAGE =
    "usage: window_bench [FOLDER]\n"
    "\n"
    "Runs the real window (under Xvfb: xvfb-run -a -s \"-screen 0 1920x1080x24\") on a folder of\n"
    "1,000,000 files made in a new folder inside FOLDER (an existing folder; default $TMPDIR or\n"
    "/tmp), removed at the end, and prints: the time from Enter to the first frame showing its\n"
    "rows, the frames and CPU of each Page_Down, the rows a held Down moves, and the longest gap\n"
    "between frames while the folder loads, while one file appears in it, while a 1 GiB archive\n"
    "entry is copied, while a zip of 100,000 entries opens, New folder in a folder of 100,000\n"
    "files, the folder chooser on it, and, with the disk held, Enter in the path bar, F4 on an\n"
    "8 MiB file and its Save, then Delete, and F5 on all the rows of a zip of 20,000 files.\n"
    "In the folder of 1,000,000 files also the longest gap while Ctrl+A selects every row,\n"
    "Escape clears them, a click on the Name header sorts them and a quick filter key filters them.\n"
    "The load average is printed beside the figures.\n"
    "\n"
    "With --rows selection, only the rows of a whole selection, three rounds each, in a folder\n"
    "of 100,000 files and then on an FTP server's (pyftpdlib) 20,000: Ctrl+A then Ctrl+M, F5\n"
    "into the other pane, Delete to its confirmation and the confirmed (permanent) deletion,\n"
    "each the longest frame gap until it is shown or done (target <= 0.100 s).\n"
    "\n"
    "With --rows extract, only the F5 row of a zip of 20,000 files.\n"
    "\n"
    "options:\n"
    "  --rows selection  only the selection rows\n"
    "  --rows extract    only the F5 row of a zip\n"
    "  --rows whole      only the rows of the big folder selected, cleared, sorted and filtered\n"
    "  --help            this text\n";

}  // namespace

// The program's window on `start` in both panes, driven by `drive` on a thread of its own; the
// bench's exit status.
int run_window(const UserFolders& folders, const fs::path& start,
               const std::function<bool(FrameLog&, DiskGate&, const char* title)>& drive) {
  const char* title = "Brisklane window bench";
  FrameLog log;
  bool driven = false;
  const auto gate = std::make_shared<DiskGate>();
  std::thread driver([&] { driven = drive(log, *gate, title); });
  const auto ran = run_program_window(title, folders, start.string(), start.string(),
                                      [&](std::shared_ptr<Program> program) {
                                        return logged_hooks(std::move(program), log, gate);
                                      });
  driver.join();
  if (!ran) fmt::print(stderr, "{}\n", ran.error());
  fmt::print("{}\n", load_average_line());
  return ran && driven ? 0 : 1;
}

// Only the selection rows: the window on a folder of 100,000 files and a server's 20,000.
int selection_main(const ScratchFolder& scratch) {
  const fs::path local = scratch.path / "selection" / "local", home = scratch.path / "home";
  fill_folder(local, HUNDRED_K);
  fs::create_directories(home);
  FtpServer server;
  if (!server.ready()) {
    fmt::print(stderr, "the FTP server did not start:\n{}\n", server.log());
    return 1;
  }
  fill_folder(server.root(), SERVER_FILES);
  return run_window(bench_user_folders(home), local, [&](FrameLog& log, DiskGate&, const char* title) {
    return selection_rows(log, local, server, scratch.path / "selection" / "out", title);
  });
}

// Only the F5 row of a zip of 20,000 files.
int extract_main(const ScratchFolder& scratch) {
  const fs::path twenty = scratch.path / "twenty", out = scratch.path / "out", home = scratch.path / "home";
  fs::create_directories(twenty);
  fs::create_directories(out);
  fs::create_directories(home);
  write_flat_zip(twenty / "twenty.zip", TWENTY_K);
  return run_window(bench_user_folders(home), scratch.path, [&](FrameLog& log, DiskGate&, const char* title) {
    Driver driver;
    if (!driver.attach(title)) return failed("F5 on a zip", "the window never showed (no display, no XTest?)");
    if (!wait_quiet(log, 500ms)) return failed("F5 on a zip", "the first frames never settled");
    // The zip's rows are in the right pane.
    driver.tap(XK_Tab);
    if (!wait_quiet(log, 300ms)) return failed("F5 on a zip", "Tab to the right pane never settled");
    return extract_selected_row(log, driver, twenty, out);
  });
}

// Only the rows of the whole big folder at once.
int whole_main(const ScratchFolder& scratch) {
  const fs::path parent = scratch.path / "parent", big = parent / "big", home = scratch.path / "home";
  fill_folder(big, FILES);
  fs::create_directories(home);
  return run_window(bench_user_folders(home), parent, [&](FrameLog& log, DiskGate&, const char* title) {
    Driver driver;
    if (!driver.attach(title)) return failed("Enter on a folder", "the window never showed (no display, no XTest?)");
    return enter_big_folder(log, driver, big) && whole_folder_rows(log, driver);
  });
}

int program_main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, into a log too
  const BenchArgs args = check_bench_args(argc, argv, USAGE, {"rows"}, 1);
  const auto rows = args.options.find("rows");
  const std::string only = rows == args.options.end() ? std::string() : rows->second;
  if (!only.empty() && only != "selection" && only != "extract" && only != "whole") {
    fmt::print(stderr, "--rows takes \"selection\", \"extract\" or \"whole\"\n{}", USAGE);
    return 2;
  }
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]),
                              "brisklane_window_bench");
  if (scratch.path.empty()) return 1;
  if (only == "selection") return selection_main(scratch);
  if (only == "extract") return extract_main(scratch);
  if (only == "whole") return whole_main(scratch);
  const fs::path parent = scratch.path / "parent", big = parent / "big", home = scratch.path / "home";
  fill_folder(big, FILES);
  fill_folder(parent / "hundred", HUNDRED_K);
  write_flat_zip(parent / "many.zip", HUNDRED_K);
  fs::create_directories(home);
  const fs::path edit = scratch.path / "edit";
  fs::create_directories(edit);
  write_text_lines(edit / "eight.txt", EDIT_LIMIT);
  std::ofstream(edit / "gone.txt") << "gone";
  const fs::path twenty = scratch.path / "twenty", out = scratch.path / "out";
  fs::create_directories(twenty);
  fs::create_directories(out);
  write_flat_zip(twenty / "twenty.zip", TWENTY_K);

  const UserFolders folders = bench_user_folders(home);
  const std::optional<ArchiveRow> archive_row = prepare_archive_row(scratch.path, parent, folders);
  if (!archive_row) return 1;
  return run_window(folders, parent, [&](FrameLog& log, DiskGate& gate, const char* title) {
    return drive(log, big, title, *archive_row, gate, edit, twenty, out);
  });
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
