#include "app/entry_copies.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ranges>

#include "app/app.h"
#include "app/editor_actions.h"
#include "app/open_entry.h"
#include "core/host.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "platform/local_fs.h"

namespace bl {

namespace {

constexpr Text CANNOT_WRITE{"Cannot write temporary file", "Ecriture temporaire impossible"};
constexpr Text EXTRACTING{"Extracting {}\u2026", "Extraction de {}\u2026"};
constexpr Text CANCELLED{"Canceled", "Annule"};
constexpr Text STOPPED{"The extraction stopped before its end.", "L'extraction s'est arretee avant la fin."};

// Often enough for the progress to move, seldom enough to cost nothing.
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(50);

void report(App& app, Text title, std::string text) { show_message_dialog(app, tr(title), std::move(text)); }

std::uint64_t bytes_in(int fd) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

// Everything the worker owns.
struct CopyWork {
  CopyEntryService copy_entry;
  std::string archive;
  std::string inner;
  PrivateFile file;
  std::shared_ptr<std::atomic<bool>> cancel;
  Sender<EntryCopyUpdate> updates;
};

Result<Copied> run_copy(CopyWork& work, const CancelCheck& cancelled) {
  try {
    return work.copy_entry(work.archive, work.inner, work.file.fd(), cancelled);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Cancel, a failure or a dropped receiver (the application gone) removes the partial copy before
// the last word is sent.
void copy_worker(CopyWork& work) {
  auto last = std::chrono::steady_clock::now();
  bool unheard = false;
  const CancelCheck cancelled = [&] {
    if (unheard || work.cancel->load(std::memory_order_relaxed)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < PROGRESS_EVERY) return false;
    last = now;
    EntryCopyUpdate progress;
    progress.copied = bytes_in(work.file.fd());
    unheard = !work.updates.send(std::move(progress));
    return unheard;
  };
  EntryCopyUpdate end{0, run_copy(work, cancelled), false};
  const bool whole = *end.end && **end.end == Copied::Whole;
  if (whole) {
    end.copied = bytes_in(work.file.fd());
    if (Status closed = work.file.close(); !closed) {
      end.end = fail(std::move(closed.error()));
      end.write_failed = true;
    }
  }
  if (!whole || end.write_failed) work.file.discard();
  if (!work.updates.send(std::move(end)) && whole) work.file.discard();
}

std::string shown_text(const PendingEntryCopy& pending) {
  std::string text = tr_filled(EXTRACTING, pending.name);
  if (pending.size == 0) return text;
  const std::uint64_t percent = std::min<std::uint64_t>(100, pending.copied * 100 / pending.size);
  return text + (ui_english() ? fmt::format(" {}%", percent) : fmt::format(" {}\u00a0%", percent));
}

// A copy nobody uses goes; an edit copy's own folder with it.
void remove_copy(const std::string& copy, bool own_folder) {
  (void)remove_file(copy);
  if (own_folder) (void)remove_empty_folder(parent_path(copy));
}

void remove_unused(const PendingEntryCopy& pending) {
  remove_copy(pending.copy, std::holds_alternative<EditCopy>(pending.then));
}

struct UseCopy {
  App& app;
  const PendingEntryCopy& pending;

  void operator()(const LaunchCopy& open) const {
    launch_or_report(app, open.launch, pending.copy, [copy = pending.copy] { remove_copy(copy, false); });
  }
  void operator()(const EditCopy& edit) const {
    open_editor(app, archive_origin(), pending.copy, edit.title, edit.subtitle, tr(ARCHIVE_REASON),
                {.unused = [copy = pending.copy] { remove_copy(copy, true); }});
  }
};

// `replaced`: a later copy holds the same name now, so the file there is not this one's.
void finish(App& app, const PendingEntryCopy& pending, const EntryCopyUpdate& last, bool replaced) {
  const Result<Copied>& end = *last.end;
  if (pending.cancel_asked) {
    // Whole by the time the cancel was asked: the copy goes all the same.
    if (end && *end == Copied::Whole && !replaced) remove_unused(pending);
    return;
  }
  if (!end) return report(app, last.write_failed ? CANNOT_WRITE : CANNOT_EXTRACT, end.error());
  if (*end == Copied::Cancelled) return;
  std::visit(UseCopy{app, pending}, pending.then);
}

// The update that ends the copy, once the worker has sent it; the progress taken meanwhile.
std::optional<EntryCopyUpdate> take_updates(PendingEntryCopy& pending) {
  std::optional<EntryCopyUpdate> last;
  const bool gone = take_waiting(pending.updates, [&](EntryCopyUpdate& update) {
    if (last) return;
    pending.copied = update.copied;
    if (update.end) last = std::move(update);
  });
  if (!last && gone) return EntryCopyUpdate{pending.copied, fail(tr(STOPPED)), false};
  return last;
}

void give_up(PendingEntryCopy& pending) {
  pending.cancel_asked = true;
  pending.cancel->store(true);
}

template <class Copies>
auto* newest(Copies& copies) {
  return copies.empty() ? nullptr : &copies.back();
}

}  // namespace

void start_entry_copy(App& app, const ArchiveView& archive, const std::string& path, Result<PrivateFile> copy,
                      EntryCopyUse then, const CopyEntryService& copy_entry) {
  if (!copy) return report(app, CANNOT_WRITE, copy.error());
  // A copy under the same name, or an earlier edit (the editor shows one file), is replaced.
  if (std::holds_alternative<EditCopy>(then)) give_up_edit_copies(app);
  for (PendingEntryCopy& earlier : app.entry_copies)
    if (earlier.copy == copy->path()) give_up(earlier);
  const std::string inner = archive_lookup_name(archive, archive_inner_path(archive.root, path));
  auto [sender, receiver] = channel<EntryCopyUpdate>();
  if (FrameHost* host = app.context.host) receiver.wake_on_send([host] { host->repaint_now(); });
  PendingEntryCopy pending{.copy = copy->path(),
                           .name = display_text(file_name(path)),
                           .size = listed_entry_size(archive, path).value_or(0),
                           .cancel = std::make_shared<std::atomic<bool>>(false),
                           .updates = std::move(receiver),
                           .then = std::move(then),
                           .shown = {}};
  pending.shown = shown_text(pending);
  auto work = std::make_shared<CopyWork>(
      CopyWork{copy_entry, archive.archive_path, inner, std::move(*copy), pending.cancel, std::move(sender)});
  app.entry_copies.push_back(std::move(pending));
  spawn_awaited([work] { copy_worker(*work); });
}

void give_up_edit_copies(App& app) {
  for (PendingEntryCopy& pending : app.entry_copies)
    if (std::holds_alternative<EditCopy>(pending.then)) give_up(pending);
}

void entry_copies_step(App& app) {
  struct Finished {
    PendingEntryCopy pending;
    EntryCopyUpdate last;
    bool replaced = false;
  };
  std::vector<Finished> finished;
  std::vector<PendingEntryCopy> running;
  for (std::size_t i = 0; i < app.entry_copies.size(); ++i) {
    PendingEntryCopy& pending = app.entry_copies[i];
    std::optional<EntryCopyUpdate> last = take_updates(pending);
    pending.shown = shown_text(pending);
    if (!last) {
      running.push_back(std::move(pending));
      continue;
    }
    const auto later = app.entry_copies | std::views::drop(i + 1);
    const bool replaced = std::ranges::any_of(later, [&](const auto& other) { return other.copy == pending.copy; });
    finished.push_back({std::move(pending), std::move(*last), replaced});
  }
  // Taken out first: opening the editor may start or cancel other copies.
  app.entry_copies = std::move(running);
  for (const Finished& done : finished) finish(app, done.pending, done.last, done.replaced);
}

std::optional<BarTransfer> shown_entry_copy(const App& app) {
  const PendingEntryCopy* shown = newest(app.entry_copies);
  if (!shown) return std::nullopt;
  return BarTransfer{shown->shown, !shown->cancel_asked};
}

bool cancel_entry_copy(App& app) {
  PendingEntryCopy* shown = newest(app.entry_copies);
  if (!shown) return false;
  give_up(*shown);
  set_status_message(app, tr(CANCELLED));
  return true;
}

std::optional<std::uint64_t> listed_entry_size(const ArchiveView& archive, const std::string& path) {
  const std::string inner = archive_inner_path(archive.root, path);
  const auto found = find_file(archive.entries, inner);
  if (!found) return std::nullopt;
  return archive.entries.records[*found].size;
}

}  // namespace bl
