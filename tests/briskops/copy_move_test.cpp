#include "briskops/copy_move.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

namespace {
namespace fs = std::filesystem;

struct EnglishTexts {
  EnglishTexts() { OPS_LANG = 1; }
  ~EnglishTexts() { OPS_LANG = 0; }
};

JobControl answer(ConflictAction action, std::string name = "") {
  return {JobControl::Conflict{{action, std::move(name)}}};
}
const JobControl CANCEL{JobControl::Cancel{}};

struct Run {
  std::vector<ProgressMessage> messages;
  std::vector<std::string> conflicts;  // targets asked about, in order

  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& m : messages) {
      if (auto* v = std::get_if<T>(&m.value)) out.push_back(*v);
    }
    return out;
  }
  // Kinds of the messages in order: P planned, p progress, C conflict, E error, F finished, X cancelled.
  std::string kinds() const {
    std::string out;
    for (const auto& m : messages) out.push_back("PpCEFXtT"[m.value.index()]);
    return out;
  }
  ProgressMessage::Finished finished() const {
    auto f = all<ProgressMessage::Finished>();
    return f.empty() ? ProgressMessage::Finished{~0ull, ~0ull} : f.back();
  }
};

using Replies = std::vector<std::vector<JobControl>>;

// Runs the worker on its own thread and answers each Conflict with the next reply, a list of
// control messages sent together (Cancel once they run out). `hooks` may use `control`.
Run run_job(CopyMoveRequest request, Replies replies = {}, CopyMoveHooks hooks = {},
            std::optional<Sender<JobControl>>* control = nullptr) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  if (control) *control = control_tx;
  std::thread worker([&, rx = std::move(control_rx), tx = std::move(progress_tx)]() mutable {
    run_copy_move(std::move(tx), std::move(rx), request, hooks);
  });
  Run run;
  std::size_t next = 0;
  for (auto got = progress_rx.recv(); got.has_value(); got = progress_rx.recv()) {
    if (auto* conflict = std::get_if<ProgressMessage::Conflict>(&got.value->value)) {
      run.conflicts.push_back(fs::path(conflict->target).filename().string());
      for (const auto& m : next < replies.size() ? replies[next++] : std::vector<JobControl>{CANCEL}) control_tx.send(m);
    }
    run.messages.push_back(std::move(*got.value));
  }
  worker.join();
  if (control) control->reset();
  return run;
}

// name -> content of every regular file below `root`; a link shows as "-> target".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(e.path(), root).string();
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) out[rel] = read_file(e.path());
    else if (e.is_directory()) out[rel + "/"] = "";
  }
  return out;
}

[[maybe_unused]] ino_t inode(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(CopyMove, CopyTreeMessageSequenceAndMetadata) {
  TempDir dir;
  dir.write("src/top/a.txt", "abc");
  dir.write("src/top/sub/b.txt", "hello");
  dir.mkdir("src/top/sub/empty");
  const auto c = dir.write("src/c.bin", "xy");
  ::chmod(c.c_str(), 0751);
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
  EXPECT_EQ(progress[0].label, (src / "c.bin").string());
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

TEST(CopyMove, SourcesWithoutNamesEmptyListsAndFolderOnlyJobs) {
  TempDir dir;
  dir.mkdir("src/only/inner");
  const auto dst = dir.mkdir("dst").string();
  const auto empty = run_job({{}, dst});
  EXPECT_EQ(empty.kinds(), "PF");
  EXPECT_EQ(empty.all<ProgressMessage::Planned>()[0].files_total, 0u);
  EXPECT_EQ(empty.finished().done, 0u);
  // "/" and a path ending in ".." have no final name: left out silently (planned only, so a
  // fault here cannot copy the whole file system).
  EXPECT_TRUE(plan_copy_move({"/", (dir.path() / "src/..").string()}, dst).empty());
  EXPECT_EQ(run_job({{(dir.path() / "src/..").string()}, dst}).kinds(), "PF");
  const auto folders = run_job({{(dir.path() / "src/only").string()}, dst});
  EXPECT_EQ(folders.kinds(), "PF");
  EXPECT_EQ(folders.finished().done, 0u);
  EXPECT_TRUE(fs::is_directory(dir.path() / "dst/only/inner"));
}

struct ConflictCase {
  const char* name;
  Replies replies;
  std::vector<std::string> asked;
  std::map<std::string, std::string> result;  // the destination afterwards
  std::string kinds;
};

std::vector<JobControl> reply(ConflictAction action, std::string name = "") { return {answer(action, std::move(name))}; }

TEST(CopyMove, ConflictAnswers) {
  using A = ConflictAction;
  const std::map<std::string, std::string> all_new{{"x1", "new1"}, {"x2", "new2"}, {"y", "newy"}};
  const std::map<std::string, std::string> kept{{"x1", "old1"}, {"x2", "old2"}, {"y", "newy"}};
  const std::map<std::string, std::string> untouched{{"x1", "old1"}, {"x2", "old2"}};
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
    TempDir dir;
    dir.write("src/x1", "new1");
    dir.write("src/y", "newy");
    dir.write("src/x2", "new2");
    dir.write("dst/x1", "old1");
    dir.write("dst/x2", "old2");
    const auto src = dir.path() / "src";
    const auto run =
        run_job({{(src / "x1").string(), (src / "y").string(), (src / "x2").string()}, (dir.path() / "dst").string()},
                c.replies);
    EXPECT_EQ(run.kinds(), c.kinds) << c.name;
    EXPECT_EQ(run.conflicts, c.asked) << c.name;
    EXPECT_EQ(tree(dir.path() / "dst"), c.result) << c.name;
    for (const auto& e : run.all<ProgressMessage::Error>()) {
      EXPECT_EQ(e.path, (src / "x1").string()) << c.name;
      EXPECT_TRUE(e.message.starts_with("Invalid name: ")) << c.name << e.message;
    }
    if (c.kinds.back() == 'F') {
      EXPECT_EQ(run.finished().done, static_cast<std::uint64_t>(std::count(c.kinds.begin(), c.kinds.end(), 'p'))) << c.name;
    }
  }
}

TEST(CopyMove, FolderOntoAnExistingFolderAsksOnlyAboutFiles) {
  TempDir dir;
  dir.write("src/f/a", "new");
  dir.write("src/f/b", "new");
  dir.write("dst/f/a", "old");
  const auto run = run_job({{(dir.path() / "src/f").string()}, (dir.path() / "dst").string()}, {reply(ConflictAction::Skip)});
  EXPECT_EQ(run.conflicts, std::vector<std::string>{"a"});
  EXPECT_EQ(tree(dir.path() / "dst"), (std::map<std::string, std::string>{{"f/", ""}, {"f/a", "old"}, {"f/b", "new"}}));
}
}  // namespace
