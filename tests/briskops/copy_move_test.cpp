/*
 * Runs whole copy and move jobs on real folders and checks what each leaves behind: the order of
 * its messages, its totals and the trees on disk. run_job starts run_copy_move on its own thread,
 * answers its conflict questions over a control channel and gathers the messages into a Run, whose
 * kinds() string lets one literal describe a whole job. Hooks let a test step in at fixed points,
 * such as between two blocks or before verification. tree() turns a folder into a map, so a result
 * is compared in one go. Tests that need a second file system, a special mount or root skip
 * themselves where there is none.
 */
#include "briskops/copy_move.h"

#include "platform/leftovers.h"
#include "platform/walker.h"
#include "support/exfat_mount.h"
#include "support/failing_disk.h"
#include "support/held_child.h"
#include "support/process.h"
#include "support/refusing_fs.h"
#include "support/temp_dir.h"
#include "support/trash_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <thread>

namespace bl {

namespace {
namespace fs = std::filesystem;

// Holds the operation texts in English for a scope, for tests that compare them. It must be made
// before run_job starts the worker. The destructor sets 0, not the value found before, so two of
// these must not be nested: the inner one would end English for the outer one.
struct EnglishTexts {
  EnglishTexts() { OPS_LANG = 1; }
  ~EnglishTexts() { OPS_LANG = 0; }
};

// Builds the control message that answers one conflict. The name is given only together with
// Rename; the other answers leave it empty.
JobControl answer(ConflictAction action, std::string name = "") {
  return {JobControl::Conflict{{action, std::move(name)}}};
}
// The message that stops a job at any time, unlike ConflictAction::Cancel, which is an answer to a
// question. ConflictAnswers has a row for each, and both must end in "PCX".
const JobControl CANCEL{JobControl::Cancel{}};

// All that one job said, in order of arrival. run_job returns it only after the worker has been
// joined, so the disk can be inspected without racing the job.
struct Run {
  std::vector<ProgressMessage> messages;
  std::vector<std::string> conflicts;  // targets asked about, in order

  // Copies out the messages of one type in order and passes over the others, so an index counts
  // within that type: all<Error>()[0] is the first error, whatever came before it.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& m : messages) {
      if (auto* v = std::get_if<T>(&m.value)) out.push_back(*v);
    }
    return out;
  }
  // Kinds of the messages in order: P planned, p progress, C conflict, E error, F finished, X cancelled, N note.
  std::string kinds() const {
    std::string out;
    // The letter is picked by the index of the variant's alternative, so the string must follow
    // the order in which ProgressMessage declares them. An alternative inserted in the middle
    // shifts every letter after it and breaks the expected strings of all tests.
    for (const auto& m : messages) out.push_back("PpCEFXtTN"[m.value.index()]);
    return out;
  }
  ProgressMessage::Finished finished() const {
    // A job that was cancelled sends no Finished. Both counts are then the largest 64-bit number,
    // so a test expecting 0 or 3 fails with a plain mismatch instead of reading from an empty
    // vector.
    auto f = all<ProgressMessage::Finished>();
    return f.empty() ? ProgressMessage::Finished{~0ull, ~0ull} : f.back();
  }
};

using Replies = std::vector<std::vector<JobControl>>;

// Runs the worker on its own thread and answers each Conflict with the next reply, a list of
// control messages sent together (Cancel once they run out). `hooks` may use `control`;
// `on_message` sees each message as it arrives, while the worker may still run.
Run run_job(CopyMoveRequest request, Replies replies = {}, CopyMoveHooks hooks = {},
            std::optional<Sender<JobControl>>* control = nullptr,
            const std::function<void(const ProgressMessage&)>& on_message = nullptr) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  // The caller's copy of the sender is filled in before the thread starts, so a hook running on
  // the worker always finds it.
  if (control) *control = control_tx;
  // The worker's ends of the channels are moved in, so they die with it. That is what ends the
  // receive loop below: a progress sender kept in this function would leave recv() waiting
  // forever. The request and the hooks go by reference, which the join further down makes valid.
  std::thread worker([&, rx = std::move(control_rx), tx = std::move(progress_tx)]() mutable {
    run_copy_move(std::move(tx), std::move(rx), request, hooks);
  });
  Run run;
  std::size_t next = 0;
  // Reads until the channel closes rather than until Finished, so a message wrongly sent after the
  // end would show up in kinds() too.
  for (auto got = progress_rx.recv(); got.has_value(); got = progress_rx.recv()) {
    if (auto* conflict = std::get_if<ProgressMessage::Conflict>(&got.value->value)) {
      // Only the last part of the target is kept, so an expected list can say "x1" without the
      // temporary folder's path.
      run.conflicts.push_back(fs::path(conflict->target).filename().string());
      // Each question uses up one inner list, and its messages are sent together. With replies
      // {{Skip}} and two questions, the second gets Cancel: a question the test did not foresee
      // ends the job as cancelled instead of leaving both threads waiting for each other.
      for (const auto& m : next < replies.size() ? replies[next++] : std::vector<JobControl>{CANCEL}) control_tx.send(m);
    }
    // Must come before the push below, which moves the message's content away.
    if (on_message) on_message(*got.value);
    run.messages.push_back(std::move(*got.value));
  }
  worker.join();
  // The receiver went with the worker, so the caller's sender is dropped and cannot be used after
  // the job by mistake.
  if (control) control->reset();
  return run;
}

// name -> content of every regular file below `root`; a link shows as "-> target".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  // A missing root gives the same empty map as an empty folder; a test that cares about the
  // difference has to ask fs::exists itself.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = e.path().lexically_relative(root).string();
    // Links are tested first because is_regular_file() and is_directory() follow them: a link to a
    // file would otherwise be listed with that file's content. The iterator does not enter linked
    // folders either. Folders get a trailing slash, which tells an empty folder "x/" from an empty
    // file "x". FIFOs and devices are not listed.
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = read_file(e.path());
    else if (e.is_directory()) out[rel + "/"] = "";
  }
  return out;
}

// A planned entry with its full paths, as a job builds them when it runs the entry.
struct PlannedPaths {
  std::string src;
  std::string dst;
  bool is_dir = false;
};

std::vector<PlannedPaths> planned_paths(const std::vector<std::string>& sources, const std::string& destination) {
  const CopyMovePlan plan = plan_copy_move(sources, destination);
  // Source and target paths are built by one PlanPaths each, both asked for the same rising index,
  // so the result keeps the plan's order and can be compared with the order of progress messages.
  PlanPaths from(plan, PlanSide::Source), to(plan, PlanSide::Target);
  std::vector<PlannedPaths> out;
  for (std::uint32_t i = 0; i < plan.entries.size(); ++i) out.push_back({from.path(i), to.path(i), plan.entries[i].is_dir});
  return out;
}

// Gives the entry's own inode, a link's and not its target's, or 0 when there is nothing. Two
// missing paths compare equal, so the source's number must be taken while the source still exists.
ino_t inode(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Folders are created but not counted: of the six entries made, the three files alone bring
// Progress, with 2 + 3 + 5 = 10 bytes in total.
TEST(CopyMove, CopyTreeMessageSequenceAndMetadata) {
  TempDir dir;
  dir.write("src/top/a.txt", "abc");
  dir.write("src/top/sub/b.txt", "hello");
  dir.mkdir("src/top/sub/empty");
  const auto c = dir.write("src/c.bin", "xy");
  ::chmod(c.c_str(), 0751);
  // UTIME_OMIT leaves the access time alone. The modification time has a nanosecond part, so a
  // copy that keeps whole seconds only is caught at the end of the test.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123'456'789}};
  ::utimensat(AT_FDCWD, c.c_str(), times, 0);
  dir.mkdir("dst");
  const auto src = dir.path() / "src";
  const auto run = run_job({{(src / "c.bin").string(), (src / "top").string()}, (dir.path() / "dst").string()});

  EXPECT_EQ(run.kinds(), "PpppF");
  const auto planned = run.all<ProgressMessage::Planned>().at(0);
  EXPECT_EQ(planned.files_total, 3u);
  EXPECT_EQ(planned.bytes_total, 10u);
  const auto progress = run.all<ProgressMessage::Progress>();
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].label, (src / "c.bin").string());
  // Adds up the sizes of the files named so far. With c.bin first, then a.txt, then sub/b.txt,
  // bytes_done has to read 2, 5 and 10, so each message counts its own file as done already.
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < progress.size(); ++i) {
    bytes += fs::file_size(progress[i].label);
    EXPECT_EQ(progress[i].files_done, i + 1);
    EXPECT_EQ(progress[i].bytes_done, bytes);
    EXPECT_EQ(progress[i].files_total, 3u);
    EXPECT_EQ(progress[i].bytes_total, 10u);
  }
  EXPECT_EQ(run.finished().done, 3u);
  EXPECT_EQ(run.finished().errors, 0u);
  EXPECT_EQ(tree(dir.path() / "dst"), (std::map<std::string, std::string>{{"c.bin", "xy"},
                                                                           {"top/", ""},
                                                                           {"top/a.txt", "abc"},
                                                                           {"top/sub/", ""},
                                                                           {"top/sub/b.txt", "hello"},
                                                                           {"top/sub/empty/", ""}}));
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / "dst/c.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
}

// Many small files, copied several at once, among a large one, a link and a file of the same
// name but for case: every copy whole with its mode and time, reported once each in the
// plan's order, and verified.
TEST(CopyMove, ManySmallFilesAreCopiedWholeAndReportedInOrder) {
  TempDir dir;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 700; ++i) {
    const std::string name = "src/d" + std::to_string(i % 3) + "/f" + std::to_string(i);
    // Sizes grow in steps of 7 from 0 (an empty file) to 699 * 7 = 4893 bytes, and the letter
    // changes with each file. Contents mixed up between two copies made at once would therefore
    // differ from what is expected.
    const auto path = dir.write(name, std::string(static_cast<std::size_t>(i * 7 % 5000), static_cast<char>('a' + i % 26)));
    ::chmod(path.c_str(), 0600 | static_cast<mode_t>(i % 8));
    // Each file gets its own second, so a time set on the wrong copy is noticed. The mode above
    // varies as well, from 0600 to 0607; a usual umask of 022 would strip the 2 from a mode merely
    // passed to open().
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + i, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  dir.write("src/d1/big", std::string(200'000, 'B'));
  dir.write("src/d1/F1", "upper");  // one name with f1 where case is ignored
  fs::create_symlink("f1", dir.path() / "src/d1/link");
  // The expected map uses the same notation as tree() and is read from the source before the job
  // runs, so damage the job did to its source could not hide in it.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "src")) {
    const std::string rel = entry.path().lexically_relative(dir.path() / "src").string();
    if (entry.is_symlink()) expected[rel] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) expected[rel] = read_file(entry.path());
    else expected[rel + "/"] = "";
  }
  const auto dst = dir.mkdir("dst");
  EnglishTexts english;
  // The two flags after the destination are is_move and verify: a copy, followed by a check of
  // each file.
  const auto run = run_job({{(dir.path() / "src").string()}, dst.string(), false, true});
  const auto plan = planned_paths({(dir.path() / "src").string()}, dst.string());
  std::vector<std::string> planned_files, reported;
  for (const PlannedPaths& item : plan)
    if (!item.is_dir) planned_files.push_back(item.src);
  // Verification sends Progress as well, labelled "Verifying: " and the target. Without those the
  // labels are source paths, and comparing whole vectors catches a file reported twice, left out
  // or out of order.
  for (const auto& progress : run.all<ProgressMessage::Progress>())
    if (!progress.label.starts_with("Verifying")) reported.push_back(progress.label);
  EXPECT_EQ(reported, planned_files);
  EXPECT_EQ(run.finished().done, planned_files.size());
  EXPECT_EQ(run.finished().errors, 0u);
  EXPECT_EQ(tree(dst / "src"), expected);
  // Reads each target back under the path the plan gave it. Links and folders must exist but are
  // left out of the comparison of mode and time; folders have a test of their own further down.
  for (const PlannedPaths& item : plan) {
    struct stat from{}, to{};
    ASSERT_EQ(::lstat(item.src.c_str(), &from), 0);
    ASSERT_EQ(::lstat(item.dst.c_str(), &to), 0) << item.dst;
    if (S_ISLNK(from.st_mode) || item.is_dir) continue;
    EXPECT_EQ(to.st_mode & 07777, from.st_mode & 07777) << item.dst;
    EXPECT_EQ(to.st_mtim.tv_sec, from.st_mtim.tv_sec) << item.dst;
  }
}

TEST(CopyMove, SourcesWithoutNamesEmptyListsAndFolderOnlyJobs) {
  TempDir dir;
  dir.mkdir("src/only/inner");
  const auto dst = dir.mkdir("dst").string();
  // A job with no sources still sends Planned with zeros and then Finished, so a receiver can
  // count on both messages.
  const auto empty = run_job({{}, dst});
  EXPECT_EQ(empty.kinds(), "PF");
  EXPECT_EQ(empty.all<ProgressMessage::Planned>()[0].files_total, 0u);
  EXPECT_EQ(empty.finished().done, 0u);
  // "/" and a path ending in ".." have no final name: left out silently (planned only, so a
  // fault here cannot copy the whole file system).
  EXPECT_TRUE(plan_copy_move({"/", (dir.path() / "src/..").string()}, dst).entries.empty());
  EXPECT_EQ(run_job({{(dir.path() / "src/..").string()}, dst}).kinds(), "PF");
  // Folders alone bring no Progress and leave done at 0, although the folders are created: the
  // counts speak of files only.
  const auto folders = run_job({{(dir.path() / "src/only").string()}, dst});
  EXPECT_EQ(folders.kinds(), "PF");
  EXPECT_EQ(folders.finished().done, 0u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "dst/only/inner"));
}

// One row of the table. The outer list in replies has one entry for each question; asked holds the
// targets of those questions. A row with too few replies shows up at once, as run_job then cancels
// and the kinds end in X.
struct ConflictCase {
  const char* name;
  Replies replies;
  std::vector<std::string> asked;
  std::map<std::string, std::string> result;  // the destination afterwards
  std::string kinds;
};

// The list of messages for one question when it is a single answer.
std::vector<JobControl> reply(ConflictAction action, std::string name = "") { return {answer(action, std::move(name))}; }

TEST(CopyMove, ConflictAnswers) {
  using A = ConflictAction;
  // The target starts with x1 and x2 but without y, so y is copied without a question wherever the
  // job gets that far. The map for cancelled jobs has no y because the cancel comes at x1, before
  // y's turn.
  const std::map<std::string, std::string> all_new{{"x1", "new1"}, {"x2", "new2"}, {"y", "newy"}};
  const std::map<std::string, std::string> kept{{"x1", "old1"}, {"x2", "old2"}, {"y", "newy"}};
  const std::map<std::string, std::string> untouched{{"x1", "old1"}, {"x2", "old2"}};
  // Traced for "skip then overwrite": P, C for x1 and no p as it is skipped, p for y, C and p for
  // x2, F. A rename to x2 meets the old x2, so that name is asked about, and x2 comes up again
  // later for its own file. An unusable name gives E and no second question: the file is left out
  // and the job goes on.
  const ConflictCase cases[] = {
      {"overwrite each", {reply(A::Overwrite), reply(A::Overwrite)}, {"x1", "x2"}, all_new, "PCppCpF"},
      {"overwrite all", {reply(A::OverwriteAll)}, {"x1"}, all_new, "PCpppF"},
      {"skip then overwrite", {reply(A::Skip), reply(A::Overwrite)}, {"x1", "x2"},
       {{"x1", "old1"}, {"x2", "new2"}, {"y", "newy"}}, "PCpCpF"},
      {"skip all", {reply(A::SkipAll)}, {"x1"}, kept, "PCpF"},
      {"rename", {reply(A::Rename, "n1"), reply(A::Skip)}, {"x1", "x2"},
       {{"x1", "old1"}, {"n1", "new1"}, {"x2", "old2"}, {"y", "newy"}}, "PCppCF"},
      {"rename onto an existing name asks again",
       {reply(A::Rename, "x2"), reply(A::Rename, "n2"), reply(A::Skip)}, {"x1", "x2", "x2"},
       {{"x1", "old1"}, {"x2", "old2"}, {"n2", "new1"}, {"y", "newy"}}, "PCCppCF"},
      {"rename with a separator", {reply(A::Rename, "a/b"), reply(A::Skip)}, {"x1", "x2"}, kept, "PCEpCF"},
      {"rename to dot dot", {reply(A::Rename, ".."), reply(A::Skip)}, {"x1", "x2"}, kept, "PCEpCF"},
      {"rename to nothing", {reply(A::Rename, ""), reply(A::Skip)}, {"x1", "x2"}, kept, "PCEpCF"},
      {"cancel answer", {reply(A::Cancel)}, {"x1"}, untouched, "PCX"},
      {"cancel while the question waits", {{CANCEL}}, {"x1"}, untouched, "PCX"},
      {"pause, resume and a trash answer while the question waits",
       {{JobControl{JobControl::Pause{}}, JobControl{JobControl::TrashChoice{TrashFailureChoice::Skip}},
         JobControl{JobControl::Resume{}}, answer(A::SkipAll)}},
       {"x1"}, kept, "PCpF"},
  };
  EnglishTexts english;
  for (const auto& c : cases) {
    // A fresh folder for each row, as each one changes the target differently.
    TempDir dir;
    dir.write("src/x1", "new1");
    dir.write("src/y", "newy");
    dir.write("src/x2", "new2");
    dir.write("dst/x1", "old1");
    dir.write("dst/x2", "old2");
    const auto src = dir.path() / "src";
    // The sources go in as x1, y, x2, with the file that has no conflict in the middle. This shows
    // that an "all" answer given at x1 still holds at x2 after another file was copied in between.
    const auto run =
        run_job({{(src / "x1").string(), (src / "y").string(), (src / "x2").string()}, (dir.path() / "dst").string()},
                c.replies);
    EXPECT_EQ(run.kinds(), c.kinds) << c.name;
    EXPECT_EQ(run.conflicts, c.asked) << c.name;
    EXPECT_EQ(tree(dir.path() / "dst"), c.result) << c.name;
    for (const auto& e : run.all<ProgressMessage::Error>()) {
      // The error names the source that was not copied, not the target or the refused name.
      EXPECT_EQ(e.path, (src / "x1").string()) << c.name;
      EXPECT_TRUE(e.message.starts_with("Invalid name: ")) << c.name << e.message;
    }
    // Only files that were put in place count as done, one for each p; skipped and refused ones do
    // not. Rows ending in X have no Finished to look at.
    if (c.kinds.back() == 'F') {
      EXPECT_EQ(run.finished().done, static_cast<std::uint64_t>(std::count(c.kinds.begin(), c.kinds.end(), 'p'))) << c.name;
    }
  }
}

// The copy is checked where the answer put it, not under the name it first had.
TEST(CopyMove, AVerifiedCopyRenamedOnAConflictIsVerifiedUnderItsNewName) {
  TempDir dir;
  dir.write("src/x1", "new1");
  dir.write("dst/x1", "old1");
  const auto dst = dir.path() / "dst";
  EnglishTexts english;
  const auto run = run_job({{(dir.path() / "src/x1").string()}, dst.string(), false, true},
                           {reply(ConflictAction::Rename, "n1")});
  // The first p is the copy and the second its verification. Had the check looked at dst/x1, it
  // would have read "old1" and reported a mismatch.
  EXPECT_EQ(run.kinds(), "PCppF");
  EXPECT_EQ(run.finished().errors, 0u);
  EXPECT_EQ(run.all<ProgressMessage::Progress>().back().label, "Verifying: " + (dst / "n1").string());
  EXPECT_EQ(tree(dst), (std::map<std::string, std::string>{{"x1", "old1"}, {"n1", "new1"}}));
}

// The target folder is empty when the job starts, so no conflict can be foreseen from it: the
// second f meets the copy the job itself made of the first. The two folders named x are merged
// without a question.
TEST(CopyMove, TwoSourcesOfOneNameAskAboutTheSecondOnesFiles) {
  TempDir dir;
  dir.write("a/x/f", "from a");
  dir.write("b/x/f", "from b");
  const auto run = run_job({{(dir.path() / "a/x").string(), (dir.path() / "b/x").string()}, (dir.path() / "dst").string()},
                           {reply(ConflictAction::Skip)});
  EXPECT_EQ(run.conflicts, std::vector<std::string>{"f"});
  EXPECT_EQ(read_file(dir.path() / "dst/x/f"), "from a");
}

TEST(CopyMove, FolderOntoAnExistingFolderAsksOnlyAboutFiles) {
  TempDir dir;
  dir.write("src/f/a", "new");
  dir.write("src/f/b", "new");
  dir.write("dst/f/a", "old");
  const auto run = run_job({{(dir.path() / "src/f").string()}, (dir.path() / "dst").string()}, {reply(ConflictAction::Skip)});
  // The folder f exists on both sides and is merged silently. The one question is about a, and b
  // is copied beside it, so skipping a file does not skip its folder.
  EXPECT_EQ(run.conflicts, std::vector<std::string>{"a"});
  EXPECT_EQ(tree(dir.path() / "dst"), (std::map<std::string, std::string>{{"f/", ""}, {"f/a", "old"}, {"f/b", "new"}}));
}
// Names of the hidden temporary siblings left anywhere below `root`.
std::vector<std::string> leftovers(const fs::path& root) {
  // Looks for names that start with a dot and contain ".brisklane-", at any depth. The root has to
  // exist, as the iterator throws on a missing one.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with('.') && name.find(".brisklane-") != std::string::npos) out.push_back(e.path().string());
  }
  return out;
}

TEST(CopyMove, MoveOnOneFileSystemKeepsInodesAndRemovesEmptiedFolders) {
  TempDir dir;
  const auto f1 = dir.write("src/tree/d1/f1", "1");
  const auto f2 = dir.write("src/tree/d1/d2/f2", "2");
  dir.write("src/tree/keep/skipped", "stays");
  dir.mkdir("src/tree/empty");
  fs::create_symlink("f1", dir.path() / "src/tree/d1/link");
  const auto loose = dir.write("src/loose", "l");
  dir.write("dst/tree/keep/skipped", "old");
  // A rename keeps the inode while a copy gets a new one, so equal numbers prove that nothing was
  // copied. They are taken now because the sources are gone afterwards. The link is listed by its
  // own inode, not that of f1.
  const std::map<std::string, ino_t> inodes{
      {"tree/d1/f1", inode(f1)}, {"tree/d1/d2/f2", inode(f2)}, {"loose", inode(loose)},
      {"tree/d1/link", inode(dir.path() / "src/tree/d1/link")}};
  const auto run = run_job({{(dir.path() / "src/tree").string(), loose.string()}, (dir.path() / "dst").string(), true},
                           {reply(ConflictAction::Skip)});
  // Done counts f1, f2, the link and loose; the skipped file is neither done nor an error.
  EXPECT_EQ(run.finished().done, 4u);
  EXPECT_EQ(run.finished().errors, 0u);
  for (const auto& [rel, ino] : inodes) EXPECT_EQ(inode(dir.path() / "dst" / rel), ino) << rel;
  // The folder that kept the skipped file stays with its parent; everything emptied is gone.
  EXPECT_EQ(tree(dir.path() / "src"),
            (std::map<std::string, std::string>{{"tree/", ""}, {"tree/keep/", ""}, {"tree/keep/skipped", "stays"}}));
  EXPECT_TRUE(fs::is_directory(dir.path() / "dst/tree/empty"));
  EXPECT_EQ(fs::read_symlink(dir.path() / "dst/tree/d1/link"), "f1");
}

TEST(CopyMove, RemoveEmptiedFoldersLeavesLinksAndTheirTargets) {
  TempDir dir;
  dir.write("outside/kept", "x");
  dir.mkdir("root/a/b");
  dir.mkdir("root/c");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "root/c/link");
  dir.mkdir("root/d/e");
  // The inner folder b has to go before a can. In the second call d/e and d go the same way, while
  // c stays because it holds a link, which counts as content. Success is returned though c
  // remains: a folder that is not empty is no failure.
  ASSERT_TRUE(remove_emptied_folders((dir.path() / "root/a").string()));
  EXPECT_FALSE(fs::exists(dir.path() / "root/a"));
  ASSERT_TRUE(remove_emptied_folders((dir.path() / "root").string()));
  EXPECT_EQ(tree(dir.path() / "root"), (std::map<std::string, std::string>{
                                           {"c/", ""}, {"c/link", "-> " + (dir.path() / "outside").string()}}));
  EXPECT_EQ(read_file(dir.path() / "outside/kept"), "x");
  EXPECT_TRUE(remove_emptied_folders((dir.path() / "none").string()));  // nothing to do
}

// Tells whether two paths lie on one file system. Links are followed, and 0 stands for a path that
// cannot be read.
dev_t device(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(CopyMove, MoveAcrossFileSystemsCopiesThenDeletesPerFile) {
  TempDir dir;  // under the system temporary folder
  const fs::path shm = "/dev/shm";
  // On one device the move would be a plain rename, which copies and deletes nothing, so the test
  // would prove nothing there.
  if (!fs::is_directory(shm) || device(shm) == device(dir.path())) GTEST_SKIP() << "/dev/shm is not another file system";
  // An array and not a pointer to a literal, because mkdtemp() writes the chosen name into it.
  char pattern[] = "/dev/shm/brisklane_test_XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path target = pattern;
  // This folder lies outside the TempDir, which therefore does not remove it. A destructor does so
  // even when an ASSERT leaves the test early, and the error_code form of remove_all keeps it from
  // throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code e; fs::remove_all(p, e); }
  } cleanup{target};
  dir.write("src/t/moved", "m");
  dir.write("src/t/refused", "r");
  fs::create_symlink("moved", dir.path() / "src/t/link");
  EnglishTexts english;
  CopyMoveHooks hooks;
  // The hook takes over the removal of a source, so it has to unlink the other files itself;
  // otherwise they would all stay and the test could not tell the refused one apart.
  hooks.remove_source = [](const std::string& path) -> Status {
    if (path.ends_with("refused")) return fail("Operation not permitted (os error 1)");
    return ::unlink(path.c_str()) == 0 ? Status{} : fail("unlink");
  };
  const auto refused = (dir.path() / "src/t/refused").string();
  const auto run = run_job({{(dir.path() / "src/t").string()}, target.string(), true}, {}, hooks);
  // The plain file and the link are done. The refused file was copied whole, yet it counts as an
  // error only, because a move is complete just when its source is gone.
  EXPECT_EQ(run.finished().done, 2u);
  EXPECT_EQ(run.finished().errors, 1u);
  const auto errors = run.all<ProgressMessage::Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].path, refused);
  EXPECT_EQ(errors[0].message, "Operation not permitted (os error 1)");
  // The refused file is in both places; the folder holding it stays.
  EXPECT_EQ(tree(dir.path() / "src"), (std::map<std::string, std::string>{{"t/", ""}, {"t/refused", "r"}}));
  EXPECT_EQ(tree(target), (std::map<std::string, std::string>{
                              {"t/", ""}, {"t/moved", "m"}, {"t/refused", "r"}, {"t/link", "-> moved"}}));
}

// Another program writes to the file while a move across file systems reads it: the source is
// kept whole and no copy of it stays under its name, beside an older file or in its place.
TEST(CopyMove, AMoveAcrossFileSystemsKeepsASourceThatChangedWhileItWasCopied) {
  TempDir dir;
  OtherFileSystem other(dir);
  if (!other.available()) GTEST_SKIP() << "no second file system here";
  // Three MiB, so that the copy takes more than one block and the between_blocks hook gets its
  // chance to change the source.
  const std::string content(3 << 20, 'c');
  const fs::path source = dir.write("log", content);
  EnglishTexts english;
  const struct {
    const char* what;
    std::function<void()> change;
    bool older_target;  // the copy goes through a hidden sibling replacing it
  } cases[] = {
      {"append", [&] { std::ofstream(source, std::ios::binary | std::ios::app) << std::string(4096, 'a'); }, false},
      {"append over an older file",
       [&] { std::ofstream(source, std::ios::binary | std::ios::app) << std::string(4096, 'a'); }, true},
      {"rewrite of the start", [&] {
         // Writes 4096 bytes over the start and leaves the size as it was, so a check of the size
         // alone would miss this change.
         const int fd = ::open(source.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, std::string(4096, 'r').data(), 4096, 0), 4096);
         ::close(fd);
       }, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(other.folder());
    fs::create_directories(other.folder());
    std::ofstream(source, std::ios::binary | std::ios::trunc) << content;
    // An old time, so that a change within the clock's tick shows too.
    const struct timespec old_time[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    // The source is given a time far in the past before each round; any write sets it to now,
    // which is a large difference however coarse the clock.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old_time, 0), 0);
    if (c.older_target) std::ofstream(other.folder() / "log") << "older";
    // Runs the job in its own scope and returns the source's content afterwards, which must be the
    // changed one.
    const std::string changed_by_then = [&] {
      bool once = false;
      CopyMoveHooks hooks;
      hooks.between_blocks = [&] {
        // std::exchange returns false on the first call alone, so the change is made in the first
        // gap and not again. If the hook never ran, the source would still equal the old content
        // and the check below would fail.
        if (!std::exchange(once, true)) c.change();
      };
      // The Overwrite answer is used in the round with an older target; in the others no question
      // comes and it stays unsent.
      const auto run = run_job({{source.string()}, other.folder().string(), true}, {{answer(ConflictAction::Overwrite)}},
                               hooks);
      EXPECT_EQ(run.finished().done, 0u) << c.what;
      EXPECT_EQ(run.finished().errors, 1u) << c.what;
      const auto errors = run.all<ProgressMessage::Error>();
      EXPECT_EQ(errors.size(), 1u) << c.what;
      if (!errors.empty()) {
        EXPECT_EQ(errors[0].path, source.string()) << c.what;
        EXPECT_EQ(errors[0].message, "The file changed while it was moved: it stays where it was.") << c.what;
      }
      return read_file(source);
    }();
    EXPECT_GT(changed_by_then.size(), 0u) << c.what;
    EXPECT_TRUE(changed_by_then != content) << c.what << ": the change was made and kept";
    // Sizes, not contents: a failure then prints a short line.
    std::map<std::string, std::uintmax_t> left, expected;
    for (const auto& e : fs::directory_iterator(other.folder())) left[e.path().filename().string()] = e.file_size();
    // "older" has 5 bytes. Without an older target the folder must be empty.
    if (c.older_target) expected["log"] = 5;
    EXPECT_EQ(left, expected) << c.what << ": no copy, no hidden sibling";
  }
}

// An editor saves the source the usual way (a new file renamed over its name) as soon as the
// move's copy appears in the target folder: the save is the source now, so it stays, and so
// does the copy, whether it took a free name or replaced an older file, small (moved with others)
// or not.
TEST(CopyMove, AMoveKeepsASourceSavedOverWhileItsCopyAppeared) {
  TempDir dir;
  OtherFileSystem other(dir);
  if (!other.available()) GTEST_SKIP() << "no second file system here";
  EnglishTexts english;
  // Four rounds: a free name and a taken one, each with 4 KiB and with 4 MiB.
  for (const auto& [older_target, size] : {std::pair{false, 4 << 10}, {true, 4 << 10}, {false, 4 << 20}, {true, 4 << 20}}) {
    SCOPED_TRACE(testing::Message() << "older target " << older_target << ", " << size << " bytes");
    const std::string content(static_cast<std::size_t>(size), 'o');
    fs::remove_all(other.folder());
    fs::create_directories(other.folder());
    if (older_target) std::ofstream(other.folder() / "doc") << "older";
    const fs::path source = dir.write("doc", content);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch is set after the older doc was written, as that would otherwise count as the copy
    // appearing. IN_CREATE reports a name that is new in the folder, IN_MOVED_TO a hidden sibling
    // renamed over the older file.
    ASSERT_GE(::inotify_add_watch(watch, other.folder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::promise<void> saved;
    std::thread editor([&] {
      // The kernel fills this buffer with inotify_event records, which are read in place through a
      // cast, so it needs their alignment.
      alignas(inotify_event) char events[4096];
      for (bool seen = false; !seen;) {
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) break;
        // One read can return several events. Each is a header followed by a name of len bytes, so
        // the next one starts after both. A hidden sibling's name is passed over; "doc" ends the
        // wait, and "wake" is the way out when the copy never comes.
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          const std::string_view name = event->len > 0 ? event->name : "";
          seen = seen || name == "doc" || name == "wake";
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      dir.write("doc.new", "saved by the editor");
      fs::rename(dir.path() / "doc.new", source);
      // Set only after the rename, so whoever waits for it finds the saved file under the source's
      // name already.
      saved.set_value();
    });
    CopyMoveHooks hooks;
    std::future<void> save_done = saved.get_future();
    // Holds the worker just before it removes the source until the editor has saved. This fixes
    // the order: the copy gets its name, the save replaces the source, the move looks at the
    // source again. The copy must have its name before this hook is called, because the editor
    // waits for that name.
    hooks.before_removal = [&](const std::string&) { save_done.wait(); };
    const auto run = run_job({{source.string()}, other.folder().string(), true}, {{answer(ConflictAction::Overwrite)}},
                             hooks);
    // If the job ended without the copy appearing, the editor still blocks in read() and the join
    // would hang. A file named "wake" raises an event that lets it finish. Waiting zero seconds
    // merely asks whether the save was made.
    if (save_done.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      std::ofstream(other.folder() / "wake") << "the copy never appeared";
    editor.join();
    ::close(watch);
    EXPECT_EQ(run.finished().done, 0u);
    const auto errors = run.all<ProgressMessage::Error>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, source.string());
    EXPECT_EQ(errors[0].message, "The source changed during the move: it and its copy are both kept.");
    // The source path now holds the editor's file and the target the content from before the save;
    // removing the source here would have lost the save.
    EXPECT_EQ(read_file(source), "saved by the editor");
    EXPECT_EQ(tree(other.folder()), (std::map<std::string, std::string>{{"doc", content}}));
  }
}

// Three files copied over older ones (small ones flushed together, a larger one alone) are on the
// disk itself once the job says done: the disk failing right after (as a power cut) leaves the
// new files under their names, and no hidden copy beside them.
TEST(CopyMove, FilesCopiedOverOlderOnesAreOnTheDiskWhenDone) {
  TempDir dir;
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  const std::map<std::string, std::string> copies{
      {"a.bin", std::string(1 << 20, 'a')}, {"b.bin", std::string(4 << 20, 'b')}, {"c.bin", std::string(4 << 10, 'c')}};
  std::vector<std::string> sources;
  for (const auto& [name, content] : copies) {
    sources.push_back(dir.write("src/" + name, content).string());
    // The older files are written and synced before the job, so the disk already stores something
    // under each name and the job has to replace it.
    std::ofstream(disk.path() / name) << "older";
  }
  ::sync();
  const auto run = run_job({sources, disk.path().string()}, {{answer(ConflictAction::OverwriteAll)}});
  EXPECT_EQ(run.finished().done, 3u);
  EXPECT_EQ(run.finished().errors, 0u);
  // The disk fails only after the job has finished, so whatever the job left in the cache alone is
  // missing from what is read next.
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  // Compared inside EXPECT_TRUE, so a failure prints the name and not up to 4 MiB of content.
  for (const auto& [name, content] : copies) EXPECT_TRUE(disk.stored("/" + name) == content) << name;
  EXPECT_EQ(disk.stored_names("/"), (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "lost+found"}));
}

// A disk that stores nothing more: a move keeps every source, a copy over older files fails and
// keeps them, a verified copy says so.
TEST(CopyMove, ADiskThatLosesWritesKeepsMovedSourcesAndFailsVerification) {
  TempDir dir;
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  const fs::path a = dir.write("src/a", std::string(1 << 20, 'a'));
  const fs::path b = dir.write("src/b", std::string(1 << 20, 'b'));
  const fs::path copies = disk.path() / "copies";
  const fs::path older = disk.path() / "older";
  fs::create_directory(copies);
  fs::create_directory(older);
  std::ofstream(older / "a") << "older a";
  std::ofstream(older / "b") << "older b";
  ::sync();
  // Both folders and the older files are synced first; from here on, nothing written reaches the
  // disk.
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  EnglishTexts english;
  // The lost write has to be noticed before a source is removed. Both files end as errors, both
  // sources are still whole, and the failed copies are taken away from the target.
  const auto moved = run_job({{a.string(), b.string()}, disk.path().string(), true});
  EXPECT_EQ(moved.finished().done, 0u);
  EXPECT_EQ(moved.finished().errors, 2u);
  for (const auto& error : moved.all<ProgressMessage::Error>())
    EXPECT_EQ(error.message, "Input/output error (os error 5)") << error.path;
  EXPECT_EQ(tree(dir.path() / "src"), (std::map<std::string, std::string>{
                                          {"a", std::string(1 << 20, 'a')}, {"b", std::string(1 << 20, 'b')}}));
  EXPECT_FALSE(fs::exists(disk.path() / "a"));
  EXPECT_FALSE(fs::exists(disk.path() / "b"));

  // Here the new content must be known to be stored before it takes the older file's name, so the
  // failure comes while the older file is still in place.
  const auto over = run_job({{a.string(), b.string()}, older.string()}, {{answer(ConflictAction::OverwriteAll)}});
  EXPECT_EQ(over.finished().done, 0u);
  EXPECT_EQ(over.finished().errors, 2u);
  for (const auto& error : over.all<ProgressMessage::Error>())
    EXPECT_EQ(error.message, "Input/output error (os error 5)") << error.path;
  EXPECT_EQ(tree(older), (std::map<std::string, std::string>{{"a", "older a"}, {"b", "older b"}}))
      << "the older files stay, and no hidden copy beside them";

  // Plain copies onto free names bring no error of their own here: both errors come from the
  // verification, as their text shows. A check that read the cached pages would find the right
  // content and report success.
  const auto verified = run_job({{a.string(), b.string()}, copies.string(), false, true});
  EXPECT_EQ(verified.finished().errors, 2u) << "a verified copy is read back from the disk, not the cache";
  for (const auto& error : verified.all<ProgressMessage::Error>())
    EXPECT_EQ(error.message, "Could not verify: Input/output error (os error 5)") << error.path;
}

// Killed -9 while it replaces an older file, a copy or move leaves its hidden sibling; start-up
// removes it and the older file stays as it was.
TEST(CopyMove, TheSiblingOfACopyKilledOverAnOlderFileIsRemovedAtTheNextStart) {
  TempDir dir;
  OtherFileSystem other(dir);  // the move copies only across file systems
  const std::string records = (dir.path() / "records").string();
  const fs::path source = dir.write("src/f", std::string(4 << 20, 'n'));
  // The copy runs inside the temporary folder. The move needs the other file system, since a
  // rename has no moment at which a sibling is half written, so without one only the copy is
  // tried.
  std::vector<std::pair<bool, fs::path>> runs{{false, dir.mkdir("copy")}};
  if (other.available()) runs.emplace_back(true, other.folder());
  for (const auto& [is_move, target] : runs) {
    std::ofstream(target / "f") << "older";
    const pid_t child = fork_held([&](const std::function<void()>& hold) {
      // Set in the child, so the records folder is switched for that process alone and the test's
      // own process keeps its setting.
      set_leftover_records_folder(records);
      CopyMoveHooks hooks;
      // Stops the child between two blocks, when the sibling exists but has not replaced the older
      // file yet. Killing it there leaves no chance for its own clean-up.
      hooks.between_blocks = hold;
      run_job({{source.string()}, target.string(), is_move}, {{answer(ConflictAction::Overwrite)}}, hooks);
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(kill_and_reap(child));
    // Exactly one sibling must be there before the clean-up; otherwise finding none afterwards
    // would prove nothing.
    EXPECT_EQ(leftovers(target).size(), 1u) << is_move;
    EXPECT_EQ(remove_leftovers(records).temporaries, 1u) << is_move;
    EXPECT_TRUE(leftovers(target).empty()) << is_move;
    EXPECT_EQ(read_file(target / "f"), "older") << is_move;
    EXPECT_TRUE(fs::exists(source));
  }
}

// The same on a HOME whose disk refuses every lock: the run keeps one record, which the next
// start goes through.
TEST(CopyMove, OnAHomeThatRefusesLocksAKilledCopysSiblingGoesAtTheNextStart) {
  TempDir dir;
  const RefusingFs home(dir, {.refuse_locks = true});
  if (!home.mounted()) GTEST_SKIP() << home.skip_reason;
  // Records and target both lie on the disk that refuses locks, so neither writing the record nor
  // going through it may depend on a lock.
  const fs::path records = home.path() / "records";
  const fs::path source = dir.write("src/f", std::string(4 << 20, 'n'));
  const fs::path target = home.path() / "copy";
  fs::create_directories(target);
  std::ofstream(target / "f") << "older";
  const pid_t child = fork_held([&](const std::function<void()>& hold) {
    set_leftover_records_folder(records.string());
    CopyMoveHooks hooks;
    hooks.between_blocks = hold;
    run_job({{source.string()}, target.string()}, {{answer(ConflictAction::Overwrite)}}, hooks);
  });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(kill_and_reap(child));
  // Counts the files in the records folder: the killed run must leave exactly one. At the end the
  // folder has to be empty, so the record goes along with the sibling it led to.
  EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 1);
  EXPECT_EQ(leftovers(target).size(), 1u);
  EXPECT_EQ(remove_leftovers(records.string()).temporaries, 1u);
  EXPECT_TRUE(leftovers(target).empty());
  EXPECT_EQ(read_file(target / "f"), "older");
  EXPECT_TRUE(fs::is_empty(records));
}

TEST(CopyMove, VerificationReportsChangedAndVanishedTargets) {
  TempDir dir;
  dir.write("src/a", "aaaa");
  dir.write("src/b", "bbbb");
  dir.write("src/c", "cccc");
  dir.mkdir("src/d");
  fs::create_symlink("nowhere", dir.path() / "src/d/link");  // copied as a link: no content to verify
  const auto dst = dir.path() / "dst";
  const auto src = dir.path() / "src";
  EnglishTexts english;
  CopyMoveHooks hooks;
  // Runs after all copies were made and before the first is checked. "aaab" is as long as "aaaa",
  // so only the checksum can tell them apart, while b is gone altogether. Both errors name the
  // target, as that is the path at fault.
  hooks.before_verify = [&] {
    std::ofstream(dst / "a", std::ios::binary) << "aaab";
    fs::remove(dst / "b");
  };
  const auto run = run_job({{(src / "a").string(), (src / "b").string(), (src / "c").string(), (src / "d").string()},
                            dst.string(), false, true},
                           {}, hooks);
  EXPECT_EQ(run.kinds(), "PpppppEpEpF");  // four copies, then one Progress per verified file
  EXPECT_EQ(run.finished().done, 4u);  // a file that fails verification stays done
  EXPECT_EQ(run.finished().errors, 2u);
  const auto errors = run.all<ProgressMessage::Error>();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].path, (dst / "a").string());
  EXPECT_EQ(errors[0].message,
            "Verification failed: the SHA-256 checksum of the destination does not match the source's after copying.");
  EXPECT_EQ(errors[1].path, (dst / "b").string());
  EXPECT_EQ(errors[1].message, "Could not verify: No such file or directory (os error 2)");
  const auto progress = run.all<ProgressMessage::Progress>();
  // Four for the copies and three for the checks of a, b and c; the link has none. During
  // verification files_done stays at 4 and does not start again from 0.
  ASSERT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[4].label, "Verifying: " + (dst / "a").string());
  EXPECT_EQ(progress[4].files_done, 4u);
  EXPECT_EQ(progress[6].label, "Verifying: " + (dst / "c").string());
}

TEST(CopyMove, CancelDuringVerificationFinishesWithAnErrorCountingUnverifiedFiles) {
  TempDir dir;
  dir.write("src/a", "a");
  dir.write("src/b", "b");
  const auto src = dir.path() / "src";
  EnglishTexts english;
  std::optional<Sender<JobControl>> control;
  CopyMoveHooks hooks;
  // run_job filled in the control sender before it started the worker, so the hook can use it
  // here. The cancel is waiting already when the verification starts.
  hooks.before_verify = [&] { control->send(CANCEL); };
  const auto run = run_job({{(src / "a").string(), (src / "b").string()}, (dir.path() / "dst").string(), false, true},
                           {}, hooks, &control);
  // The job ends with F, not X: the copies are all in place and count as done, so calling the job
  // cancelled would be wrong. The two unchecked files share one error, which makes errors 1 and
  // not 2.
  EXPECT_EQ(run.kinds(), "PppEF");
  ASSERT_EQ(run.all<ProgressMessage::Error>().size(), 1u);
  EXPECT_EQ(run.all<ProgressMessage::Error>()[0].message, "2 file(s) not verified: the verification was cancelled.");
  EXPECT_EQ(run.finished().done, 2u);
  EXPECT_EQ(run.finished().errors, 1u);
}

TEST(CopyMove, LinksInsideFoldersAreCopiedAsLinksNeverFollowed) {
  TempDir dir;
  dir.write("outside/secret", "s");
  dir.write("src/t/file", "f");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "src/t/to_folder");
  fs::create_symlink("file", dir.path() / "src/t/to_file");
  fs::create_symlink("missing", dir.path() / "src/t/dangling");
  const auto items = planned_paths({(dir.path() / "src/t").string()}, (dir.path() / "dst").string());
  EXPECT_EQ(items.size(), 5u);  // the folder, the file and three links planned as files
  // Only the top folder is a folder in the plan. The link to a folder is planned as a file, so
  // nothing below "outside" can be reached through it.
  for (const auto& item : items) EXPECT_EQ(item.is_dir, item.src.ends_with("/t")) << item.src;
  const auto run = run_job({{(dir.path() / "src/t").string()}, (dir.path() / "dst").string()});
  EXPECT_EQ(run.finished().done, 4u);
  EXPECT_EQ(run.finished().errors, 0u);
  EXPECT_EQ(tree(dir.path() / "dst"), (std::map<std::string, std::string>{
                                          {"t/", ""},
                                          {"t/file", "f"},
                                          {"t/to_folder", "-> " + (dir.path() / "outside").string()},
                                          {"t/to_file", "-> file"},
                                          {"t/dangling", "-> missing"}}));
  // A source of the job itself is taken through its link, as its folder would be; one that
  // leads nowhere has only itself to copy.
  const auto top = run_job({{(dir.path() / "src/t/to_file").string(), (dir.path() / "src/t/dangling").string()},
                            (dir.path() / "top").string()});
  // Two files done: to_file arrives as a regular file with the content "f", while the dangling
  // link is copied as a link.
  EXPECT_EQ(top.kinds(), "PppF");
  EXPECT_EQ(tree(dir.path() / "top"),
            (std::map<std::string, std::string>{{"to_file", "f"}, {"dangling", "-> missing"}}));
}

// A link leading nowhere, chosen itself, onto a file of its name: the answer decides, and
// Overwrite puts the link in the file's place.
TEST(CopyMove, ADanglingLinkChosenItselfReplacesAFileOnlyWhenTold) {
  // The question comes in both rows, as the name is taken by a file. Overwrite gives a p and the
  // link in the file's place; Skip gives no p and leaves "old".
  const struct {
    ConflictAction answer;
    std::string kinds;
    std::string left;
  } cases[] = {{ConflictAction::Overwrite, "PCpF", "-> missing"}, {ConflictAction::Skip, "PCF", "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    fs::create_symlink("missing", dir.path() / "src/dangling");
    dir.write("dst/dangling", "old");
    const auto run = run_job({{(dir.path() / "src/dangling").string()}, (dir.path() / "dst").string()},
                             {{answer(c.answer)}});
    EXPECT_EQ(run.kinds(), c.kinds);
    EXPECT_EQ(run.finished().errors, 0u);
    EXPECT_EQ(tree(dir.path() / "dst"), (std::map<std::string, std::string>{{"dangling", c.left}}));
  }
}

TEST(CopyMove, TargetThatIsTheSourceItselfIsNeverWritten) {
  EnglishTexts english;
  // Each target is another name for the source's own data. Opening it for writing, or putting a
  // copy there and then removing the source, could destroy the only content there is.
  const struct {
    const char* name;
    bool is_move;
    void (*make_target)(const fs::path& source, const fs::path& target);
  } cases[] = {
      {"copy onto a link to the source", false, [](auto& s, auto& t) { fs::create_symlink(s, t); }},
      {"move onto a link to the source", true, [](auto& s, auto& t) { fs::create_symlink(s, t); }},
      {"copy onto a hard link of the source", false, [](auto& s, auto& t) { fs::create_hard_link(s, t); }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto source = dir.write("src/f", "precious");
    dir.mkdir("dst");
    c.make_target(source, dir.path() / "dst/f");
    const auto run = run_job({{source.string()}, (dir.path() / "dst").string(), c.is_move});
    // The check has to come before the question, for Overwrite would be a harmful answer here. As
    // no replies are given, a question would show up as C and X.
    EXPECT_EQ(run.kinds(), "PEF") << c.name;  // no question either
    EXPECT_EQ(run.all<ProgressMessage::Error>().at(0).message, "The source and the destination are the same file.")
        << c.name;
    EXPECT_EQ(read_file(source), "precious") << c.name;
  }
  // A paste into the source's own folder.
  TempDir dir;
  const auto source = dir.write("f", "precious");
  // The target path is the source path itself. Without the check this would look like an ordinary
  // conflict of a file with an older one.
  EXPECT_EQ(run_job({{source.string()}, dir.str()}).kinds(), "PEF");
  EXPECT_EQ(read_file(source), "precious");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The temporary sibling of a replaced target is named after it; a name as long as names get
// still leaves it room.
TEST(CopyMove, ATargetWithTheLongestNameIsReplacedThroughItsSibling) {
  // One byte and then 127 characters of two bytes make 1 + 2 * 127 = 255, the longest name common
  // file systems allow. Nothing can be added to it, so the sibling's name has to shorten it, and a
  // cut at an odd place could split a character.
  std::string name = "a";
  while (name.size() + 2 <= 255) name += "\xC3\xA9";
  TempDir dir;
  const auto source = dir.write("src/" + name, "new");
  dir.write("dst/" + name, "old");
  const auto run = run_job({{source.string()}, (dir.path() / "dst").string()}, {reply(ConflictAction::Overwrite)});
  EXPECT_EQ(run.kinds(), "PCpF");
  EXPECT_EQ(read_file(dir.path() / "dst" / name), "new");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(CopyMove, FailedOrCancelledCopyLeavesNoPartialTarget) {
  TempDir dir;
  dir.write("dst/mem", "old target");
  dir.write("dst/a", "old a");
  dir.write("src/a", "new a");
  // Reading this file fails at its first byte: the overwritten target must survive.
  const auto failed = run_job({{"/proc/self/mem"}, (dir.path() / "dst").string()}, {reply(ConflictAction::Overwrite)});
  EXPECT_EQ(failed.kinds(), "PCEF");
  EXPECT_EQ(read_file(dir.path() / "dst/mem"), "old target");
  const auto cancelled = run_job({{(dir.path() / "src/a").string()}, (dir.path() / "dst").string()}, {{CANCEL}});
  EXPECT_EQ(cancelled.kinds(), "PCX");
  EXPECT_EQ(read_file(dir.path() / "dst/a"), "old a");
  EXPECT_TRUE(leftovers(dir.path()).empty());
  // A cancel already waiting stops the job while it plans, before any walk or item.
  auto [tx, rx] = channel<ProgressMessage>();
  auto [ctx, crx] = channel<JobControl>();
  // Sent before the job starts, which run_job cannot do. The job then runs on this thread and its
  // messages wait in the channel until they are read below.
  ctx.send(CANCEL);
  run_copy_move(tx, std::move(crx), {{(dir.path() / "src").string()}, (dir.path() / "fresh").string()});
  EXPECT_FALSE(fs::exists(dir.path() / "fresh"));
  const auto first = rx.try_recv();
  ASSERT_TRUE(first.has_value());
  // The first message is already Cancelled, with no Planned before it.
  EXPECT_TRUE(std::holds_alternative<ProgressMessage::Cancelled>(first.value->value));
}

TEST(CopyMove, SpecialFilesAreRefusedNotRead) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo";
  // Opening a FIFO for reading waits for a writer, and here none ever comes, so the job has to
  // judge it by its type first. A job that tried to read it would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EnglishTexts english;
  const auto run = run_job({{fifo.string()}, dir.mkdir("dst").string()});
  EXPECT_EQ(run.kinds(), "PEF");
  ASSERT_EQ(run.all<ProgressMessage::Error>().size(), 1u);
  EXPECT_EQ(run.all<ProgressMessage::Error>()[0].message, "Not a regular file");
}

TEST(CopyMove, AFolderIsNeverCopiedOrMovedIntoItself) {
  TempDir dir;
  dir.write("src/sub/f", "x");
  fs::create_directory_symlink(dir.path() / "src/sub", dir.path() / "alias");
  EnglishTexts english;
  const std::string src = (dir.path() / "src").string();
  // The destinations cover the folder itself, a subfolder, a path that does not exist yet and a
  // link leading back inside. Comparing the paths as text would miss the link, and resolving the
  // whole path has to cope with parts that are still missing.
  struct Case {
    std::string destination;
    bool is_move;
  } cases[] = {
      {src, false}, {src + "/sub", false}, {src + "/sub/new/deeper", false}, {(dir.path() / "alias").string(), false},
      {src, true},  {src + "/sub", true},  {(dir.path() / "alias/new").string(), true},
  };
  for (const auto& c : cases) {
    const auto run = run_job({{src}, c.destination, c.is_move});
    EXPECT_EQ(run.kinds(), "PEF") << c.destination;
    ASSERT_EQ(run.all<ProgressMessage::Error>().size(), 1u);
    EXPECT_EQ(run.all<ProgressMessage::Error>()[0].path, src);
    // Copy and move have different endings to this sentence, so only the common start is compared.
    EXPECT_TRUE(run.all<ProgressMessage::Error>()[0].message.starts_with("A folder cannot be ")) << c.destination;
    EXPECT_EQ(tree(dir.path() / "src"), (std::map<std::string, std::string>{{"sub/", ""}, {"sub/f", "x"}}))
        << "nothing changed for " << c.destination;
  }
  // A sibling whose name starts like the source's is no subfolder.
  EXPECT_EQ(run_job({{src}, dir.mkdir("src2").string()}).finished().errors, 0u);
}

// Moving a link moves the link, on one file system and across two; its folder is untouched.
TEST(CopyMove, MovingALinkToAFolderMovesTheLinkNotTheFolder) {
  TempDir dir;
  OtherFileSystem other(dir);
  dir.write("real/f", "x");
  std::vector<fs::path> destinations{dir.mkdir("dst")};
  if (other.available()) destinations.push_back(other.folder());
  for (const auto& destination : destinations) {
    fs::create_directories(destination);
    // Made anew in each round, since the move before took it away.
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    const auto run = run_job({{(dir.path() / "link").string()}, destination.string(), true});
    EXPECT_EQ(run.kinds(), "PpF") << destination;
    EXPECT_EQ(run.finished().errors, 0u);
    // symlink_status() looks at the link itself; fs::exists() on the path alone would follow it
    // and ask about the folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
    EXPECT_EQ(tree(destination), (std::map<std::string, std::string>{{"link", "-> " + (dir.path() / "real").string()}}));
    EXPECT_EQ(tree(dir.path() / "real"), (std::map<std::string, std::string>{{"f", "x"}}));
  }
  if (!other.available()) GTEST_SKIP() << "no second file system here: only the rename was tried";
}

// Each level holds a file; the paths pass PATH_MAX after a few levels.
TEST(CopyMove, TreesDeeperThanPathMaxAreCopiedAndMovedWhole) {
  TempDir dir;
  const std::string name(100, 'n');
  // Sixty names of 100 bytes with their slashes come to 6060 bytes, beyond Linux's PATH_MAX of
  // 4096.
  constexpr int LEVELS = 60;
  {
    // The tree is built through descriptors, one level at a time, because a system call given the
    // full path would fail with ENAMETOOLONG at the lower levels.
    int fd = ::open(dir.mkdir("src").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < LEVELS; ++i) {
      const int file = ::openat(fd, ("file" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_EQ(::write(file, "abc", 3), 3);
      ::close(file);
      ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
      const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      // Steps one level down; the parent's descriptor is closed already, so one folder at most
      // stays open from level to level.
      fd = next;
    }
    ::close(fd);
  }
  // Counts with the project's own walker, which gets below PATH_MAX. Only files of exactly 3 bytes
  // count, so a cut-off copy is missed in the total, and a walk that fails gives -1, which matches
  // no expected count.
  const auto count_files = [](const fs::path& root) {
    int files = 0;
    bl::WalkVisitor visit;
    visit.entry = [&](const bl::WalkEntry& e) {
      if (e.kind == bl::EntryKind::File && e.st.st_size == 3) ++files;
      return bl::WalkAnswer::Continue;
    };
    return bl::walk(root.string(), visit) ? files : -1;
  };
  const auto copied = run_job({{(dir.path() / "src").string()}, dir.mkdir("copy").string()});
  EXPECT_EQ(copied.finished().done, static_cast<std::uint64_t>(LEVELS));
  EXPECT_EQ(copied.finished().errors, 0u);
  EXPECT_EQ(count_files(dir.path() / "copy/src"), LEVELS);
  const auto moved = run_job({{(dir.path() / "src").string()}, dir.mkdir("moved").string(), true});
  EXPECT_EQ(moved.finished().done, static_cast<std::uint64_t>(LEVELS));
  EXPECT_EQ(moved.finished().errors, 0u);
  EXPECT_EQ(count_files(dir.path() / "moved/src"), LEVELS);
  EXPECT_FALSE(fs::exists(dir.path() / "src")) << "the emptied tree is removed";
}

TEST(CopyMove, AnEntryThatCannotBeReadIsAnErrorNamingIt) {
  TempDir dir;
  dir.write("src/top/file", "x");
  const fs::path loop = dir.mkdir("src/top/loop");
  // Shows the folder top again as its own subfolder loop, with the same device and inode as its
  // parent. Following it would copy the folder into itself once more.
  if (::mount((dir.path() / "src/top").c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts are not allowed here";
  const auto run = run_job({{(dir.path() / "src").string()}, dir.mkdir("dst").string()});
  ::umount2(loop.c_str(), MNT_DETACH);
  // The one file is still copied: an entry that cannot be read costs an error and not the job. The
  // folder loop itself is made in the target and stays empty.
  EXPECT_EQ(run.finished().done, 1u);
  EXPECT_EQ(run.finished().errors, 1u);
  ASSERT_EQ(run.all<ProgressMessage::Error>().size(), 1u);
  EXPECT_EQ(run.all<ProgressMessage::Error>()[0].path, loop.string());
  EXPECT_EQ(tree(dir.path() / "dst/src"),
            (std::map<std::string, std::string>{{"top/", ""}, {"top/file", "x"}, {"top/loop/", ""}}));
}

std::size_t open_descriptors() {
  // The listing needs a descriptor of its own, which is counted too. That adds the same to each
  // call, so two results can be compared.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

TEST(CopyMove, CancelInsideTheOnlyFileEndsCancelledAndLeavesNothing) {
  TempDir dir;
  const auto big = dir.path() / "big";
  {
    std::ofstream out(big, std::ios::binary);
    const std::string block(1 << 20, 'b');
    // Writes 64 MiB, so there are many blocks left when the cancel comes.
    for (int i = 0; i < 64; ++i) out << block;
  }
  const fs::path dst = dir.mkdir("dst");
  const std::map<std::string, std::string> nothing, old_file{{"big", "old"}};
  const struct {
    bool is_move;
    bool taken;  // replaced through a hidden sibling, not an unnamed file
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    if (c.taken) dir.write("dst/big", "old");
    const auto& left = c.taken ? old_file : nothing;
    std::optional<Sender<JobControl>> control;
    int blocks = 0;
    CopyMoveHooks hooks;
    hooks.between_blocks = [&] {
      // Sent in the second gap, when part of the file has been written. The count must still be 2
      // afterwards: the job has to stop before the next block, not at the end of the file.
      if (++blocks == 2) control->send(CANCEL);
    };
    // A move within one file system renames: make it copy as across two.
    hooks.remove_source = [](const std::string&) -> Status { return fail("must not be reached"); };
    CopyMoveRequest request{{big.string()}, dst.string(), c.is_move};
    const std::size_t descriptors = open_descriptors();
    // Stays empty if no Cancelled arrives, and then equals no map, so the comparison below fails
    // instead of passing by chance.
    std::optional<std::map<std::string, std::string>> at_cancelled;
    const auto run = run_job(request, {{answer(ConflictAction::Overwrite)}}, hooks, &control,
                             [&](const ProgressMessage& m) {
                               // Takes the picture on the receiving side as soon as Cancelled
                               // arrives, which may be before the worker has ended. The clean-up
                               // must therefore come before the message.
                               if (std::holds_alternative<ProgressMessage::Cancelled>(m.value)) at_cancelled = tree(dst);
                             });
    // Source and target share a file system, so the move is one rename: no hook is called, no
    // cancel is sent and the job finishes. The file is put back under its old name.
    if (c.is_move) {
      EXPECT_EQ(run.kinds(), "PpF") << "a rename has no blocks";
      fs::rename(dst / "big", big);
      continue;
    }
    EXPECT_EQ(run.kinds(), c.taken ? "PCX" : "PX");
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(at_cancelled, left) << "nothing half-written is seen once Cancelled is said";
    EXPECT_EQ(tree(dst), left) << "no copy and no temporary sibling";
    EXPECT_EQ(open_descriptors(), descriptors) << "the discarded copy is closed when the job ends";
    fs::remove_all(dst);
    fs::create_directory(dst);
  }
}

TEST(CopyMove, SparseFilesStaySparseWithTheSameContent) {
  TempDir dir;
  const auto sparse = dir.path() / "sparse";
  const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  const std::string data(1 << 20, 'd');
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  // Writing at 20 MiB leaves the range from 1 to 20 MiB unallocated, and the ftruncate below
  // extends the file to 40 MiB with a second hole, after which no data follows.
  ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 20 << 20), static_cast<ssize_t>(data.size()));
  ASSERT_EQ(::ftruncate(fd, 40 << 20), 0);  // a hole at the end too
  ::close(fd);
  const auto run = run_job({{sparse.string()}, dir.mkdir("dst").string()});
  ASSERT_EQ(run.finished().errors, 0u);
  struct stat from{}, to{};
  ASSERT_EQ(::stat(sparse.c_str(), &from), 0);
  ASSERT_EQ(::stat((dir.path() / "dst/sparse").c_str(), &to), 0);
  EXPECT_EQ(to.st_size, from.st_size);
  // The data is 2 MiB, or 4096 blocks of 512 bytes, while a copy with its holes filled would take
  // 81920. The 64 extra blocks, 32 KiB, leave room for the file system's own bookkeeping.
  EXPECT_LE(to.st_blocks, from.st_blocks + 64) << "allocated 512-byte blocks";
  EXPECT_EQ(read_file(dir.path() / "dst/sparse"), read_file(sparse));
}

TEST(CopyMove, FoldersKeepTheirPermissionBitsAndTimeSetAfterTheirContents) {
  TempDir dir;
  dir.write("src/tree/locked/f", "x");
  dir.write("src/tree/open/g", "y");
  const struct timespec old_time[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Mode and time are set after the files were written, for adding an entry renews its folder's
  // time and 0555 would refuse one to an ordinary user. The job faces the same order in the
  // target: the contents first, then the folder's mode and time.
  for (const auto& [folder, mode] : std::vector<std::pair<std::string, fs::perms>>{
           {"src/tree/locked", static_cast<fs::perms>(0555)},
           {"src/tree/open", static_cast<fs::perms>(0750)},
           {"src/tree", static_cast<fs::perms>(0711)}}) {
    fs::permissions(dir.path() / folder, mode);
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / folder).c_str(), old_time, 0), 0);
  }
  // The copy goes first because the move takes the source tree away.
  for (const bool is_move : {false, true}) {
    const fs::path dst = dir.mkdir(is_move ? "moved" : "copied");
    const auto run = run_job({{(dir.path() / "src/tree").string()}, dst.string(), is_move});
    ASSERT_EQ(run.finished().errors, 0u) << is_move;
    for (const auto& [folder, mode] : std::vector<std::pair<std::string, unsigned>>{
             {"tree/locked", 0555}, {"tree/open", 0750}, {"tree", 0711}}) {
      struct stat st{};
      ASSERT_EQ(::stat((dst / folder).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << folder;
      EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << folder;
    }
    EXPECT_EQ(read_file(dst / "tree/locked/f"), "x");
  }
}

// exFAT through FUSE folds case and has neither unnamed files nor hard links: "Readme" and
// "README" of one source folder land on one name there.
TEST(CopyMove, ANameFoundTakenWhenPuttingInPlaceIsAConflictNeverReplaced) {
  TempDir dir;
  const ExfatMount exfat(dir);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason;
  const fs::path mount_point = exfat.path();
  dir.write("src/pair/Readme", "first");
  dir.write("src/pair/README", "second");
  for (const bool is_move : {false, true}) {
    // Each round gets its own folder, so the names left by the copy cannot cause the move's
    // conflict.
    const fs::path dst = mount_point / (is_move ? "moved" : "copied");
    fs::create_directory(dst);
    const auto run = run_job({{(dir.path() / "src/pair").string()}, dst.string(), is_move},
                             {{answer(ConflictAction::Skip)}});
    // One question and one file done: whichever file comes second finds the name taken by the
    // first, although the two names differ in the source and no such file was there at the start.
    EXPECT_EQ(run.conflicts.size(), 1u) << is_move;
    EXPECT_EQ(run.finished().done, 1u);
    const auto copies = tree(dst / "pair");
    ASSERT_EQ(copies.size(), 1u);
    // Byte order of names: "README" is planned before "Readme".
    EXPECT_EQ(copies.begin()->second, "second") << "the first one in place is kept";
    if (is_move) {
      EXPECT_EQ(tree(dir.path() / "src/pair"), (std::map<std::string, std::string>{{"Readme", "first"}}))
          << "the skipped source stays";
    }
  }
}
}  // namespace

// exFAT refuses a ':' in a name: the row names the path that refused, the target, as cp does,
// and the source it could not take stays.
TEST(CopyMove, AFailureOfTheTargetNamesTheTarget) {
  TempDir dir;
  const ExfatMount exfat(dir);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason;
  const fs::path source = dir.write("src/a:b.txt", "colon");
  for (const bool is_move : {false, true}) {
    const fs::path dst = exfat.path() / (is_move ? "moved" : "copied");
    fs::create_directory(dst);
    const auto run = run_job({{source.string()}, dst.string(), is_move});
    const auto errors = run.all<ProgressMessage::Error>();
    ASSERT_EQ(errors.size(), 1u) << is_move;
    // The source was readable and the refusal came from the target's name, so the error carries
    // the target path. Most other errors in these tests carry the source.
    EXPECT_EQ(errors[0].path, (dst / "a:b.txt").string()) << is_move;
    EXPECT_EQ(read_file(source), "colon") << is_move;
  }
}

// A disk that keeps no Unix modes answers chmod and chown with ENOSYS: each file is copied or
// moved whole all the same, the row says once that the modes were not kept, and a move removes
// its sources, folders included.
TEST(CopyMove, ADiskThatKeepsNoModesTakesTheFilesWithoutThem) {
  TempDir dir;
  const RefusingFs disk(dir, {.refuse_modes = true});
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  EnglishTexts english;
  for (const bool is_move : {false, true}) {
    SCOPED_TRACE(is_move ? "move" : "copy");
    const fs::path source = dir.mkdir(is_move ? "moved" : "copied");
    const std::map<std::string, std::string> files{
        {"a.txt", "a"}, {"sub/b.bin", std::string(200'000, 'b')}, {"sub/deeper/c", "c"}};
    // Mode 0751 is one this disk cannot hold, so each file would have something to lose.
    for (const auto& [name, content] : files) ::chmod(dir.write(source.filename() / name, content).c_str(), 0751);
    // Across file systems, a move copies and removes; over an older file, a copy replaces it.
    fs::create_directory(disk.path() / source.filename());
    // The folder of that name and an older a.txt are there already, so one file goes through
    // replacement while the two below sub take free names.
    std::ofstream(disk.path() / source.filename() / "a.txt") << "older";
    const auto run = run_job({{source.string()}, disk.path().string(), is_move}, {{answer(ConflictAction::OverwriteAll)}});
    EXPECT_EQ(run.finished().done, files.size());
    EXPECT_EQ(run.finished().errors, 0u);
    const auto notes = run.all<ProgressMessage::Note>();
    // One note for the whole job, though three files and their folders all met the refusal, and
    // none of them counts as an error.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "The destination cannot hold Unix permissions or owners: they were not kept.");
    std::map<std::string, std::string> expected{{"sub/", ""}, {"sub/deeper/", ""}};
    expected.insert(files.begin(), files.end());
    EXPECT_EQ(tree(disk.path() / source.filename()), expected);
    // After a move even the source folder must be gone, which it can only be when each file in it
    // was removed.
    EXPECT_EQ(fs::exists(source), !is_move);
  }
}

// Made as root, a copy keeps every entry's owner, as cp -a does: files, links and the folders it
// makes of another user stay that user's, fresh or over older files, and the mode is set after
// the owner, which would clear it.
TEST(CopyMove, ACopyMadeAsRootKeepsEachOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give an entry to another user";
  TempDir dir;
  const fs::path top = dir.mkdir("src/top");
  const fs::path file = dir.write("src/top/file", "owned");
  const fs::path small = dir.write("src/top/sub/small", "s");
  fs::create_symlink("file", top / "link");
  // Every entry has its own user and group number, and the two differ, so an owner taken from a
  // neighbour or a swapped pair shows. No accounts with these numbers are needed.
  const struct {
    fs::path path;
    uid_t uid;
    gid_t gid;
  } owned[] = {{top, 1201, 1301}, {file, 1202, 1302}, {top / "sub", 1203, 1303}, {small, 1204, 1304},
               {top / "link", 1205, 1305}};
  // lchown() changes the link itself; chown() would follow it and give the file the link's owner.
  for (const auto& entry : owned) ASSERT_EQ(::lchown(entry.path.c_str(), entry.uid, entry.gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Only top and its file exist beforehand, so in this target the file is replaced while sub,
  // small and the link are created new.
  const fs::path older = dir.mkdir("older/top");
  std::ofstream(older / "file") << "older";
  for (const fs::path& target : {dir.mkdir("fresh"), dir.path() / "older"}) {
    const auto run = run_job({{top.string()}, target.string()}, {{answer(ConflictAction::OverwriteAll)}});
    EXPECT_EQ(run.finished().errors, 0u) << target;
    for (const auto& entry : owned) {
      if (entry.path == top && target.filename() == "older") continue;  // an existing folder stays its owner's
      struct stat st{};
      // Cuts off the source's parent folder and puts the rest below the target: src/top/sub
      // becomes fresh/top/sub.
      const fs::path copy = target / entry.path.lexically_relative(dir.path() / "src");
      ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << copy;
      EXPECT_EQ(st.st_uid, entry.uid) << copy;
      EXPECT_EQ(st.st_gid, entry.gid) << copy;
    }
    struct stat st{};
    // The mode is checked in both targets, for a fresh file and for one that took an older file's
    // place.
    ASSERT_EQ(::stat((target / "top/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

}  // namespace bl
