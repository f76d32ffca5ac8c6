/*
 * Checks deletion at three levels: the direct permanent removal of one path, the delete worker
 * with its stream of progress messages, and the matching of deleted paths to the items a Recycle
 * Bin lists. Worker tests wrap run_delete in a job body, let WorkerDriver run it with scripted
 * control answers, and compare the messages as short texts, so their order and counts are part of
 * the check. Some use the system's Recycle Bin under a temporary home; others use a scripted one
 * that moves nothing. Matching is also tested on plain data, without a worker.
 */
#include "briskops/delete_restore.h"

#include "support/deep_tree.h"
#include "support/growth.h"
#include "support/trash_env.h"
#include "worker_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace bl {

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

JobControl trash_choice(TrashFailureChoice choice) { return {JobControl::TrashChoice{choice}}; }
JobControl cancel() { return {JobControl::Cancel{}}; }

// The job takes its own copies of the paths, the mode and the bin, so temporaries may be passed.
// Copying a bin made by FakeBin still leaves its functions pointing at that FakeBin.
JobBody delete_body(std::vector<std::string> paths, DeleteMode mode, RecycleBin bin) {
  return [=](Sender<ProgressMessage> progress, Receiver<JobControl> control) {
    run_delete(std::move(progress), std::move(control), paths, mode, bin);
  };
}

// A Recycle Bin that takes every path, with a scripted listing.
struct FakeBin {
  TrashResult<std::vector<RecycleBinEntry>> listing = std::vector<RecycleBinEntry>{};
  int lists = 0;
  // Starts as a function that does nothing, because calling an empty std::function throws and the
  // bin calls this on every move.
  std::function<void()> on_move = [] {};

  // The first two functions hold `this`: the FakeBin must stay where it is and outlive the worker
  // that uses the bin.
  RecycleBin bin() {
    return {[this](std::string_view) -> TrashResult<RecycleBinEntry> {
              on_move();
              // A blank item names nothing in the listing, so the worker's paths can be matched
              // only by folder and name.
              return RecycleBinEntry{};
            },
            [this] {
              ++lists;
              return listing;
            },
            [](const RecycleBinEntry&) -> TrashResult<void> { return {}; }};
  }
};

}  // namespace

// A trailing slash or "/." normally makes the system resolve a link to its folder. The names below
// are spelled that way on purpose: the link itself must go, while the folder it points to stays.
TEST(DeletePermanently, RemovesTreesAndNeverFollowsLinks) {
  TempDir dir;
  dir.write("outside/keep.txt", "keep");
  dir.write("tree/sub/file.txt", "x");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "tree/sub/link_out");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link_top");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link_slash");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link_dot");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link_dot_slash");
  dir.write("plain.txt", "x");

  for (const char* name : {"tree", "link_top", "link_slash/", "./link_dot/.", "link_dot_slash/./", "plain.txt"}) {
    const auto deleted = delete_permanently((dir.path() / name).string());
    EXPECT_TRUE(deleted) << name << ": " << deleted.error();
  }
  // symlink_status looks at the link itself. Plain exists() follows it, and would report a link
  // left behind as gone if its target had been removed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link_top")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link_slash")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link_dot")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link_dot_slash")));
  EXPECT_FALSE(fs::exists(dir.path() / "plain.txt"));
  EXPECT_EQ(read_file(dir.path() / "outside/keep.txt"), "keep") << "link targets survive";

  // A path that isn't there is a failure with the system's message, not a silent success.
  const auto missing = delete_permanently((dir.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Deeper than the stack and the open-file limit allow a folder each.
TEST(DeletePermanently, RemovesATreeDeeperThanAnyStack) {
  TempDir dir("/dev/shm");
  dir.mkdir("deep");
  // At two bytes or more a level, 30,000 levels make a path of at least 60,000 bytes, far over the
  // 4,096 Linux takes in one call. The chain is built before the limit on open files is lowered,
  // so only the deletion has to work under it.
  make_chain((dir.path() / "deep").string(), 30000);
  const ScopedFileLimit limit(1024);
  const auto deleted = delete_permanently((dir.path() / "deep").string());
  EXPECT_TRUE(deleted) << deleted.error();
  EXPECT_FALSE(fs::exists(dir.path() / "deep"));
  // The checks above are EXPECT, not ASSERT, so that a failed deletion still gets here and its
  // leftover chain is taken down.
  if (!deleted) remove_chain((dir.path() / "deep").string());
}

// The Recycle Bin refuses every path: its folder is a file.
TEST(DeleteWorker, TrashFailureChoices) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;  // "missing" is never created
    std::vector<JobControl> script;
    Texts messages;
    std::vector<std::string> survivors;
  };
  using C = TrashFailureChoice;
  // Each TrashFailed takes the next usable answer from the script. In the first case `a` is
  // deleted for good (1/4), `b` and `c` are refused and skipped, and `d` is refused without a
  // message, giving one done and no errors: skipping is not an error. Progress counts successes,
  // not positions: in the second case `c` is the third path but reports 2/3, since "missing"
  // failed.
  const Case cases[] = {
      {"DeletePermanently, Skip, then SkipAll silences later refusals",
       {"a", "b", "c", "d"},
       {trash_choice(C::DeletePermanently), trash_choice(C::Skip), trash_choice(C::SkipAll)},
       {"Planned 4 0", "TrashFailed a", "Progress a 1/4", "TrashFailed b", "TrashFailed c", "Finished 1 0"},
       {"b", "c", "d"}},
      {"DeletePermanentlyAll skips the trash for later paths, a failure there is an Error",
       {"a", "missing", "c"},
       {trash_choice(C::DeletePermanentlyAll)},
       {"Planned 3 0", "TrashFailed a", "Progress a 1/3", "Error missing", "Progress c 2/3", "Finished 2 1"},
       {}},
      {"Cancel choice", {"a", "b"}, {trash_choice(C::Cancel)}, {"Planned 2 0", "TrashFailed a", "Cancelled"}, {"a", "b"}},
      {"Cancel while waiting", {"a", "b"}, {cancel()}, {"Planned 2 0", "TrashFailed a", "Cancelled"}, {"a", "b"}},
      {"closed control channel while waiting", {"a"}, {}, {"Planned 1 0", "TrashFailed a", "Cancelled"}, {"a"}},
      {"Resume and a conflict answer are ignored while waiting",
       {"a"},
       {{JobControl::Resume{}}, {JobControl::Conflict{{ConflictAction::Overwrite, ""}}}, trash_choice(C::Skip)},
       {"Planned 1 0", "TrashFailed a", "Finished 0 0"},
       {"a"}},
  };
  for (const auto& c : cases) {
    TrashHome home;
    // Must be in place before the worker starts: with a file here the trash folder can't be made,
    // so every move is refused.
    home.root.write("data/Trash", "a file where the trash folder must be");
    std::vector<std::string> paths;
    for (const auto& name : c.paths) {
      if (name != "missing") home.root.write("work/" + name, name);
      paths.push_back((home.root.path() / "work" / name).string());
    }
    WorkerDriver driver;
    const auto messages = driver.run(delete_body(paths, DeleteMode::ToRecycleBin, system_recycle_bin()), c.script);
    EXPECT_EQ(describe_all(messages), c.messages) << c.name;
    for (const auto& name : c.paths) {
      const bool survives = std::find(c.survivors.begin(), c.survivors.end(), name) != c.survivors.end();
      EXPECT_EQ(fs::exists(home.root.path() / "work" / name), survives) << c.name << ": " << name;
    }
    // Planned comes first in every case and the first refusal second, hence index 1. at() throws
    // if the worker sent fewer messages.
    const auto* refusal = std::get_if<ProgressMessage::TrashFailed>(&messages.at(1).value);
    ASSERT_NE(refusal, nullptr) << c.name;
    EXPECT_TRUE(refusal->error.starts_with("Recycle Bin operation failed: ")) << refusal->error;
  }
}

TEST(DeleteWorker, MatchesDeletedPathsToListedItems) {
  // Takes the folder before the name, so rows read like paths; RecycleBinEntry itself has the name
  // first.
  const auto item = [](std::string id, std::string parent, std::string name, std::int64_t time) {
    return RecycleBinEntry{std::move(id), std::move(name), std::move(parent), time};
  };
  // Times and order are chosen to tell the rules apart. "both" at 99 is far later than "both.pdf"
  // at 1, so /w/both.pdf finds "full" only if the whole name is tried before the stem. "tie1" and
  // "tie2" share time 5, so only their order here decides.
  const std::vector<RecycleBinEntry> listing{
      item("linked", "/link", "b", 5),  item("old", "/w", "a.txt", 10),    item("new", "/w", "a.txt", 20),     item("tie1", "/w", "b", 5),
      item("tie2", "/w", "b", 5),        item("stem", "/w", "report", 30),   item("full", "/w", "both.pdf", 1),
      item("stem2", "/w", "both", 99),   item("upper", "/W", "c", 1),        item("dot", "/w", ".bashrc", 1),
      item("tar", "/w", "arch.tar", 1),  item("slash", "/w/", "d", 1),
  };
  struct Case {
    const char* path;
    const char* id;  // nullptr: no entry
  } cases[] = {
      {"/w/a.txt", "new"},          // later deletion wins
      {"/w/b", "tie2"},             // equal times: the one listed later
      {"/w/report.pdf", "stem"},    // second pass on the stem
      {"/w/both.pdf", "full"},      // the name pass comes first
      {"/W/a.txt", nullptr},        // parents compare with case
      {"/w/c", nullptr},
      {"/w/.bashrc", "dot"},        // a leading dot is no extension
      {"/w/arch.tar.gz", "tar"},    // the stem ends at the last dot
      {"/w/d", "slash"},            // folders compare by components
      {"/", nullptr},               // no parent
      {"/other/a.txt", nullptr},
  };
  for (const auto& c : cases) {
    // The blank item leaves only the folder and name rules to find a match.
    const auto found = match_trashed({{c.path, {}}}, listing);
    if (c.id == nullptr) {
      EXPECT_TRUE(found.empty()) << c.path;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.path;
    EXPECT_EQ(found[0].path, c.path);
    EXPECT_EQ(found[0].item.id, c.id) << c.path;
  }
  // /w/c has no match and is left out rather than given an empty entry, so two of the three come
  // back.
  const auto several = match_trashed({{"/w/c", {}}, {"/w/b", {}}, {"/w/a.txt", {}}}, listing);
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(several[0].path, "/w/b") << "in the order of the deleted paths";

  // The item the bin made wins over every name rule; the recorded folder serves a linked path.
  const auto made = match_trashed({{"/w/a.txt", item("old", "/w", "a.txt", 10)}}, listing);
  // By name alone the later "new", at time 20, would have won.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].item.id, "old");
  // The id "gone" is not in the listing, so the names decide. /link holds only "b", but the
  // recorded folder /w has "report", the stem of report.pdf.
  const auto linked = match_trashed({{"/link/report.pdf", item("gone", "/w", "report.pdf", 30)}}, listing);
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].path, "/link/report.pdf");
  EXPECT_EQ(linked[0].item.id, "stem");
  // Equal times in the path's own folder and in the recorded one: the one listed later.
  const auto tie = match_trashed({{"/link/b", item("gone", "/w", "b", 5)}}, listing);
  // The candidates are "linked" from /link and "tie1" and "tie2" from /w, all at time 5; "tie2" is
  // listed last.
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].item.id, "tie2");
}

// A Recycle Bin deletion of 10,000 files of one folder, half of them known by the item the bin
// made: each is looked up in the listing, not searched for.
TEST(DeleteWorker, MatchingDeletedPathsGrowsWithTheirNumber) {
  const double growth = growth_from_1000_to_10000([](std::size_t count) -> std::function<void()> {
    auto recycled = std::make_shared<std::vector<Recycled>>();
    auto listing = std::make_shared<std::vector<RecycleBinEntry>>();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      listing->push_back({"id" + std::to_string(i), name, "/w", static_cast<std::int64_t>(i)});
      // Even numbers carry a copy of their listed item, odd ones a blank item that must be found
      // by name. Being a copy, it stays valid when the listing grows.
      recycled->push_back({"/w/" + name, i % 2 == 0 ? listing->back() : RecycleBinEntry{}});
    }
    // The sizes agree only if every path found its item, so a fast run that misses some still
    // fails. The shared pointers keep the data alive after the setup function has returned.
    return [recycled, listing] { EXPECT_EQ(match_trashed(*recycled, *listing).size(), recycled->size()); };
  });
  EXPECT_LT(growth, LINEAR_GROWTH_BOUND);
}

// Real Recycle Bin: the numbered names of one name sort as text ("_10" before "_9"), and a
// path through a linked folder is recorded under the resolved folder.
TEST(DeleteWorker, UndoInformationNamesTheItemThisDeletionMade) {
  TrashHome home;
  const fs::path work = home.root.mkdir("work/real");
  fs::create_directory_symlink(work, home.root.path() / "work/alias");
  // Gives an empty list when no Trashed message came, which the size checks below turn into a
  // plain failure.
  const auto delete_one = [](const std::string& path) {
    WorkerDriver driver;
    const auto messages = driver.run(delete_body({path}, DeleteMode::ToRecycleBin, system_recycle_bin()));
    for (const auto& m : messages)
      if (const auto* t = std::get_if<ProgressMessage::Trashed>(&m.value)) return t->entries;
    return std::vector<TrashedEntry>{};
  };
  std::vector<TrashedEntry> last;
  // Eleven rounds take the numbered names past the step from one digit to two, where text order
  // and age part. Only the last round's entry is kept, so restoring it must bring back "v11" and
  // no earlier content.
  for (int version = 1; version <= 11; ++version) {
    home.root.write("work/real/log.txt", "v" + std::to_string(version));
    last = delete_one((work / "log.txt").string());
  }
  ASSERT_EQ(last.size(), 1u);
  ASSERT_TRUE(restore_from_trash(last[0].item));
  EXPECT_EQ(read_file(work / "log.txt"), "v11");

  home.root.write("work/real/f", "through the link");
  const std::string linked = (home.root.path() / "work/alias/f").string();
  const auto through_link = delete_one(linked);
  ASSERT_EQ(through_link.size(), 1u);
  // The entry keeps the path as it was asked for, through the alias, not the resolved one.
  EXPECT_EQ(through_link[0].path, linked);
  ASSERT_TRUE(restore_from_trash(through_link[0].item));
  EXPECT_EQ(read_file(linked), "through the link");
}

TEST(DeleteWorker, ListingOutcomes) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    DeleteMode mode;
    TrashResult<std::vector<RecycleBinEntry>> listing;
    Texts messages;
    int lists;
  };
  const std::vector<RecycleBinEntry> one{{"id", "f", "/w", 1}};
  // The last number is how often the bin was listed: once after a recycling run of any size, not
  // once per path. In "found", /w/g is recycled but not in the listing, so Finished counts 2 while
  // Trashed holds 1. A failed listing costs only the Trashed message; the deletion still counts as
  // done, with no error.
  const Case cases[] = {
      {"no paths", {}, DeleteMode::ToRecycleBin, one, {"Planned 0 0", "Finished 0 0"}, 0},
      {"found", {"/w/f", "/w/g"}, DeleteMode::ToRecycleBin, one,
       {"Planned 2 0", "Progress f 1/2", "Progress g 2/2", "Trashed 1", "Finished 2 0"}, 1},
      {"a failed listing gives no Trashed",
       {"/w/f"}, DeleteMode::ToRecycleBin, std::unexpected(TrashError{TrashErrorKind::Os, EIO, "/x", {}}),
       {"Planned 1 0", "Progress f 1/1", "Finished 1 0"}, 1},
      {"nothing found still sends Trashed", {"/v/f"}, DeleteMode::ToRecycleBin, one,
       {"Planned 1 0", "Progress f 1/1", "Trashed 0", "Finished 1 0"}, 1},
      {"permanent never lists", {"/nonexistent/f"}, DeleteMode::Permanent, one,
       {"Planned 1 0", "Error f", "Finished 0 1"}, 0},
  };
  for (const auto& c : cases) {
    FakeBin fake{c.listing};
    WorkerDriver driver;
    EXPECT_EQ(describe_all(driver.run(delete_body(c.paths, c.mode, fake.bin()))), c.messages) << c.name;
    EXPECT_EQ(fake.lists, c.lists) << c.name;
  }
}

// What already went to the Recycle Bin can still be undone.
TEST(DeleteWorker, CancelAfterRecyclingReportsTheTrashedItemsFirst) {
  FakeBin fake{std::vector<RecycleBinEntry>{{"id", "a", "/w", 1}}};
  WorkerDriver driver;
  // The cancel is sent from inside the move of /w/a, so it is already waiting when that move
  // returns. The move still counts, giving 1/2, and the worker stops before /w/b.
  fake.on_move = [control = driver.sender()] { control.send(cancel()); };
  const auto messages = driver.run(delete_body({"/w/a", "/w/b"}, DeleteMode::ToRecycleBin, fake.bin()));
  EXPECT_EQ(describe_all(messages), (Texts{"Planned 2 0", "Progress a 1/2", "Trashed 1", "Cancelled"}));
  EXPECT_EQ(fake.lists, 1);
}

}  // namespace bl
