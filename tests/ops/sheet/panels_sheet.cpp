// Draws the operations queue panel and the progress panel over one queue of fake operations
// (running, waiting, asking about an existing target, finished, finished with errors), and the
// journal panel with every kind of entry, in a real window: dark theme in English, then light
// theme in French. Usage: ops_panels_sheet PREFIX (writes PREFIX-queue-{dark,light}.png and
// PREFIX-journal-{dark,light}.png; under xvfb-run when there is no display).
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/layout.h"
#include "ops/ui/ops_ui.h"
#include "support/gl_sheet.h"

namespace bl {

namespace {

using namespace std::chrono_literals;
// Pixels: panel() uses WIDTH as it stands, while heights given in points go through pt().
constexpr int WIDTH = 1600;
constexpr int HEIGHT = 1000;
// Decimal megabytes in 64 bits: 4000 * MB below is 4,000,000,000, which a signed 32-bit int could
// not hold.
constexpr std::uint64_t MB = 1000 * 1000;

// A job nobody works on: the sheet never polls.
Job idle_job() {
  // The unused ends, progress_tx and control_rx, are destroyed on return, so the job has no peer.
  // It only fills the field that the panels look at.
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  return Job{std::move(progress_rx), std::move(control_tx), "sheet"};
}

// Builds an operation in the started state; callers then change the fields that set their case
// apart. The label goes through tr() here, so UI_LANG must be set before the call.
QueuedOperation op(std::uint64_t id, OperationKind kind, Text label, OpsTime started) {
  QueuedOperation o;
  o.id = id;
  o.kind = kind;
  o.label = tr(label);
  o.job = idle_job();
  o.started_at = started;
  return o;
}

// Every time is an offset from the caller's `now`, which also goes to the panels, so the ages
// drawn don't depend on how long rendering takes. The ids 1 to 5 follow the queue order.
std::vector<QueuedOperation> sample_queue(OpsTime now) {
  std::vector<QueuedOperation> queue;
  auto running = op(1, OperationKind::Copy, {"Copy to /mnt/backup/photos", "Copier vers /mnt/backup/photos"}, now - 40s);
  // Files and bytes give different fractions on purpose of the data: 37 of 120 is about 31 %, and
  // 1250 of 4000 MB is 31.25 %.
  running.files_total = 120;
  running.files_done = 37;
  running.bytes_total = 4000 * MB;
  running.bytes_done = 1250 * MB;
  running.current = "/home/user/photos/2023/IMG_0412.jpg";
  queue.push_back(std::move(running));

  auto waiting = op(2, OperationKind::Move, {"Move to /mnt/backup/archive", "Deplacer vers /mnt/backup/archive"}, now);
  // op() has already given it a job and a start time. Both must go, since a waiting operation
  // holds only the `start` callback that would make its job.
  waiting.job.reset();
  waiting.started_at.reset();
  waiting.start = [] { return idle_job(); };
  waiting.waiting_for = "/mnt/backup";
  queue.push_back(std::move(waiting));

  auto asking = op(3, OperationKind::Copy, {"Copy to /home/user/docs", "Copier vers /home/user/docs"}, now - 5s);
  asking.files_total = 3;
  asking.files_done = 1;
  // The job stays in place while the question is open: one file of three is done, and the new name
  // starts as the existing file's own name.
  asking.conflict = "/home/user/docs/report.pdf";
  asking.new_name = "report.pdf";
  queue.push_back(std::move(asking));

  auto done = op(4, OperationKind::Copy, {"Copy to /srv/share", "Copier vers /srv/share"}, now - 95s);
  done.files_total = done.files_done = 12;
  done.bytes_total = done.bytes_done = 730 * MB;
  done.finished = true;
  // Started 95 s ago and finished 3 s ago, so it ran for 92 s.
  done.finished_at = now - 3s;
  queue.push_back(std::move(done));

  auto failed = op(5, OperationKind::Delete, {"Delete 3 item(s)", "Supprimer 3 element(s)"}, now - 8s);
  // Two items done and one error account for the three in the label.
  failed.files_done = 2;
  failed.finished = true;
  failed.finished_at = now - 1s;
  failed.errors.push_back({"/home/user/locked.db", "Permission denied (os error 13)"});
  queue.push_back(std::move(failed));
  return queue;
}

// Entries are pushed from the oldest, two days back, to the newest, 12 s back. They go through a
// local OpsState so that the real push_journal_entry builds the list, and only its journal is
// returned.
std::vector<JournalEntry> sample_journal(OpsTime now) {
  OpsState ops;
  // Takes the same route as a completed operation: the note says what was asked, and the count,
  // error flag and trashed entries say how it ended. `age` is subtracted from `now`.
  const auto finished = [&](PendingJournal note, std::uint64_t done, bool no_errors, std::vector<TrashedEntry> trashed,
                            OpsClock::duration age) {
    push_journal_entry(ops, journal_entry_for_finished_op({std::move(note), done, no_errors, std::move(trashed)}, now - age));
  };
  push_journal_entry(ops, rename_journal_entry("/home/user/notes.txt", "/home/user/notes-2024.txt", now - 2 * 86400s));
  push_journal_entry(ops, new_folder_journal_entry("/home/user/projects/brisk", now - 3 * 3600s));
  // Built by hand, so the four files exist only in the text; the action itself carries one pair of
  // paths.
  JournalEntry batch{tr("Batch rename · 4 file(s)", "Renommage par lot · 4 fichier(s)"),
                     tr("a.jpg → trip-01.jpg (+3 more)", "a.jpg → trip-01.jpg (+3 autres)"),
                     {JournalAction::BatchRename{{{"/p/a.jpg", "/p/trip-01.jpg"}}}}, now - 50min};
  push_journal_entry(ops, std::move(batch));
  JournalEntry file{tr("New file", "Nouveau fichier"), "/home/user/todo.md", {JournalAction::CreateFile{"/home/user/todo.md"}},
                    now - 20min};
  push_journal_entry(ops, std::move(file));
  // The one finished operation here with no_errors false.
  finished({PendingJournal::Move{{"/home/user/a.iso", "/home/user/b.iso"}, "/mnt/backup"}}, 2, false, {}, 12min);
  // With true the delete comes with no trashed entries; the two deletes with false each bring one.
  finished({PendingJournal::Delete{true, {"/tmp/cache/x", "/tmp/cache/y"}}}, 2, true, {}, 9min);
  finished({PendingJournal::Move{{"/home/user/report.pdf"}, "/home/user/docs"}}, 1, true, {}, 6min);
  // Marks the report.pdf move pushed just above, so this line must stay right after it.
  ops.journal.back().undone = true;
  finished({PendingJournal::Delete{false, {"/home/user/old.log"}}}, 1, true, {TrashedEntry{"/home/user/old.log", {}}}, 4min);
  finished({PendingJournal::Copy{{"/home/user/photos"}, "/mnt/backup"}}, 120, true, {}, 30s);
  finished({PendingJournal::Delete{false, {"/home/user/draft.txt"}}}, 1, true, {TrashedEntry{"/home/user/draft.txt", {}}}, 12s);
  return ops.journal;
}

// A fixed bottom-style panel at `y`, `height` points high, filled like the frame step fills it.
template <class Draw>
void panel(const char* id, float y, float height, Rgba fill, Draw&& draw) {
  // `y` is already in pixels while `height` is in points, so callers convert `y` themselves.
  ImGui::SetNextWindowPos(ImVec2(0, y));
  ImGui::SetNextWindowSize(ImVec2(WIDTH, pt(height)));
  // Pushed before Begin, which draws the window background, and popped after End to keep the style
  // stack balanced.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.packed());
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove;
  // ImGui requires End even when Begin returns false, so only draw() is conditional.
  if (ImGui::Begin(id, nullptr, flags)) draw();
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace

// Returns 2 for bad arguments, 1 when the window can't be opened or a picture can't be written,
// and 0 otherwise. A failed write is counted and the remaining pictures are still attempted.
int program_main(int argc, char** argv) {
  if (!sheet_arguments_ok(argc, argv)) return 2;
  GlSheet sheet(WIDTH, HEIGHT, "Brisklane operation panels");
  if (!sheet.ok()) return 1;
  Look look;
  int failures = 0;
  for (const Theme theme : {Theme::Dark, Theme::Light}) {
    // Must come before the samples are built, because their labels pass through tr() at that
    // point.
    UI_LANG = theme == Theme::Dark ? 1 : 0;
    apply_style(look, theme, 15, 1.0f);
    const OpsTime now = OpsClock::now();
    auto queue = sample_queue(now);
    const auto journal = sample_journal(now);
    const std::string suffix = theme == Theme::Dark ? "-dark.png" : "-light.png";

    // ImGui uses some sizes measured in the previous frame, so several frames are drawn before the
    // picture is taken.
    sheet.frames(look, 4, [&] {
      const ThemeColors c = current_colors();
      // New in each frame and never applied, so the sample queue gets no requests carried out.
      QueueRequests requests;
      const float qh = queue_panel_height(queue.size());
      panel("queue", 0, qh, c.background, [&] { ops_queue_panel(queue, c, queue_counts(queue), requests, now); });
      // The 24-point gap is added before pt(), so it scales along with the queue panel's height.
      panel("progress", pt(qh + 24), progress_panel_height(queue.size()), c.background,
            [&] { op_progress_panel(queue, c, requests, now); });
    });
    // With the prefix "out", the dark pass writes out-queue-dark.png.
    failures += sheet.write_png(std::string(argv[1]) + "-queue" + suffix) ? 0 : 1;

    // Taller than in the window, so that every kind of entry shows without scrolling.
    sheet.frames(look, 4, [&] {
      const ThemeColors c = current_colors();
      JournalRequests requests;
      // Ten entries give 56 * 10 + 40 = 600 points.
      panel("journal", 0, 56.0f * float(journal.size()) + 40.0f, c.bar_background,
            [&] { journal_panel(c, journal, newest_not_undone(journal), requests, now); });
    });
    failures += sheet.write_png(std::string(argv[1]) + "-journal" + suffix) ? 0 : 1;
  }
  return failures ? 1 : 0;
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
