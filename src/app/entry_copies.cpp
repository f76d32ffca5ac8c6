#include "app/entry_copies.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app/app.h"
#include "app/disk_tasks.h"
#include "app/features/editor.h"
#include "app/open_entry.h"
#include "core/paths.h"
#include "core/repaint_gate.h"
#include "core/thrown.h"
#include "core/unicode.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

constexpr Text CANNOT_WRITE{"Cannot write temporary file", "Ecriture temporaire impossible"};
constexpr Text EXTRACTING{"Extracting {}\u2026", "Extraction de {}\u2026"};
constexpr Text CANCELLED{"Canceled", "Annule"};

// Often enough for the progress to move, seldom enough to cost nothing.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(50);

void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

std::uint64_t bytes_in(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// What the copy is for, kept by its task: given up by a Cancel or a later copy, it goes unused.
struct EntryCopyAbout {
  std::string copy;
  bool edit = false;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  bool given_up = false;
};

// The copy as the worker leaves it: a copy nobody uses goes, its follow-up dropped unrun (the
// application gone) included. Its identity is kept, so a later copy made under the same name
// is never the one removed.
struct MadeCopy {
  PrivateFile file;
  bool edit = false;
  bool used = false;
  MadeCopy(PrivateFile file, bool edit) : file(std::move(file)), edit(edit) {}
  MadeCopy(const MadeCopy&) = delete;
  MadeCopy& operator=(const MadeCopy&) = delete;
  ~MadeCopy() {
    if (used) return;
    file.discard();
    if (edit) (void)remove_empty_folder(parent_path(file.path()));
  }
};

// How the copy ended, as the worker tells it.
struct CopyEnd {
  Result<Copied> end;
  bool write_failed = false;  // the failure is the copy's own (its close), not the archive's
};

Result<Copied> run_copy(const CopyEntryService& copy_entry, const std::string& archive, const std::string& inner,
                        int fd, const CancelCheck& cancelled) {
  try {
    return copy_entry(archive, inner, fd, cancelled);
  } catch (...) {
    return fail(thrown_text());
  }
}

// Between blocks: whether the copy was given up, and every so often the bytes written so far
// for the bottom bar, with a frame to show them.
CancelCheck progress_check(const EntryCopyAbout& about, int fd, std::atomic<std::uint64_t>& copied,
                           std::function<void()> wake) {
  auto last = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  return [&about, fd, &copied, wake = std::move(wake), last] {
    if (about.stop->load(std::memory_order_relaxed)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - *last < PROGRESS_EVERY) return false;
    *last = now;
    copied.store(bytes_in(fd), std::memory_order_relaxed);
    if (wake) wake();
    return false;
  };
}

CopyEnd copy_on_worker(const CopyEntryService& copy_entry, const std::string& archive, const std::string& inner,
                       MadeCopy& made, const CancelCheck& cancelled) {
  CopyEnd end{run_copy(copy_entry, archive, inner, made.file.fd(), cancelled), false};
  if (!end.end || *end.end != Copied::Whole) return end;
  if (Status closed = made.file.close(); !closed) end = {fail(std::move(closed.error())), true};
  return end;
}

struct UseCopy {
  App& app;
  const std::string& copy;

  void operator()(const LaunchCopy& open) const {
    launch_or_report(app, open.launch, copy, [copy = copy] { remove_unused_copy(copy, false); });
  }
  void operator()(const EditCopy& edit) const {
    open_editor(app, archive_origin(), copy, edit.title, edit.subtitle, tr(ARCHIVE_REASON),
                {.unused = [copy = copy] { remove_unused_copy(copy, true); }});
  }
};

void finish(App& app, const EntryCopyAbout& about, const EntryCopyUse& then, MadeCopy& made, const CopyEnd& last) {
  // Whole by the time it was given up: the copy goes all the same.
  if (about.given_up) return;
  if (!last.end) return report(app, last.write_failed ? CANNOT_WRITE : CANNOT_EXTRACT, last.end.error());
  if (*last.end == Copied::Cancelled) return;
  made.used = true;
  std::visit(UseCopy{app, made.file.path()}, then);
}

void give_up(EntryCopyAbout& about) {
  about.given_up = true;
  about.stop->store(true);
}

void give_up_task(PendingDiskTask& task, EntryCopyAbout& about) {
  give_up(about);
  if (task.with.shown) task.with.shown->cancel_asked = true;
}

}  // namespace

void start_entry_copy(App& app, const ArchiveView& archive, const std::string& path, std::optional<std::size_t> record,
                      Result<PrivateFile> copy, EntryCopyUse then, const CopyEntryService& copy_entry) {
  if (!copy) return report(app, CANNOT_WRITE, copy.error());
  auto about = std::make_shared<EntryCopyAbout>();
  about->copy = copy->path();
  about->edit = std::holds_alternative<EditCopy>(then);
  // A copy under the same name, or an earlier edit (the editor shows one file), is replaced.
  if (about->edit) give_up_edit_copies(app);
  tasks_about<EntryCopyAbout>(app.disk_tasks, [&](PendingDiskTask& task, EntryCopyAbout& earlier) {
    if (earlier.copy == about->copy) give_up_task(task, earlier);
  });
  auto copied = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto made = std::make_shared<MadeCopy>(std::move(*copy), about->edit);
  const std::string inner = archive_lookup_name(archive, archive_inner_path(archive.root, path), record);
  ShownTransfer shown{.text = tr_filled(EXTRACTING, display_text(file_name(path))),
                      .done = copied,
                      .size = listed_entry_size(archive, path, record).value_or(0),
                      .cancel =
                          [about](App& app) {
                            give_up(*about);
                            set_status_message(app, tr(CANCELLED));
                          }};
  // The task's record going (a Cancel, the application gone) stops the copy inside the entry and
  // cuts its progress off from the window, which may be gone with it.
  auto wake = std::make_shared<RepaintGate>(frame_wake(app));
  std::shared_ptr<void> stop_on_drop(nullptr, [stop = about->stop, wake](void*) {
    stop->store(true);
    *wake = RepaintGate();
  });
  auto work = [about, made, copied, then = std::move(then), copy_entry, archive = archive.archive_path, inner,
               wake = wake->for_worker()]() mutable -> DiskFollowUp {
    const CopyEnd end =
        copy_on_worker(copy_entry, archive, inner, *made, progress_check(*about, made->file.fd(), *copied, wake));
    // The copy goes with the follow-up alone: unused, it is removed once that has run.
    return [about, made = std::move(made), then = std::move(then), end](App& app) { finish(app, *about, then, *made, end); };
  };
  start_disk_work(app, std::move(work),
                  {.stop_on_drop = std::move(stop_on_drop), .shown = std::move(shown), .about = std::move(about)});
}

void remove_unused_copy(const std::string& copy, bool own_folder) {
  (void)remove_file(copy);
  if (own_folder) (void)remove_empty_folder(parent_path(copy));
}

void give_up_edit_copies(App& app) {
  tasks_about<EntryCopyAbout>(app.disk_tasks, [](PendingDiskTask& task, EntryCopyAbout& about) {
    if (about.edit) give_up_task(task, about);
  });
}

std::optional<std::uint64_t> listed_entry_size(const ArchiveView& archive, const std::string& path,
                                               std::optional<std::size_t> record) {
  const auto found = archive_file_record(archive, archive_inner_path(archive.root, path), record);
  if (!found) return std::nullopt;
  return archive.entries.records[*found].size;
}

}  // namespace bl
