/*
 * Checks the folder compare from its smallest rule up to its live state: the size-and-date
 * verdict, the path order, the scan of two real trees, the joining of rows and the life cycle of a
 * CompareState. Most scan tests go through scan(), which runs the worker on the test's own thread
 * and reads its events afterwards, so nothing there depends on timing. verdicts() then reduces the
 * rows to path and status in the order received, so one comparison checks both content and order.
 * The last test uses a real background scan and has to drain it until scanning turns false.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"
#include "support/step_until.h"
#include "support/wait.h"
#include "tools/compare.h"

namespace bl {
namespace {

// One tick is 100 ns, so 10,000,000 ticks make a second and the 3-second limit below is 30,000,000
// ticks.
constexpr std::uint64_t T0 = 133'000'000'000'000'000;  // some tick count in 2022

TEST(CompareStatus, SizeAndDateRule) {
  struct Case {
    std::optional<FileStamp> left, right;
    CompareStatus want;
  };
  // Each time limit is tried with either side the later one, because unsigned ticks subtracted the
  // wrong way round wrap. With times 0 and the largest value, a plain 0 - max gives 1, which would
  // pass for Same. Where one side has no time, equal sizes alone give Same.
  const Case cases[] = {
      {FileStamp{5, T0}, FileStamp{5, T0}, CompareStatus::Same},
      {FileStamp{5, T0}, FileStamp{6, T0}, CompareStatus::Different},
      {FileStamp{5, T0}, FileStamp{5, T0 + 29'999'999}, CompareStatus::Same},
      {FileStamp{5, T0 + 29'999'999}, FileStamp{5, T0}, CompareStatus::Same},
      {FileStamp{5, T0}, FileStamp{5, T0 + 30'000'000}, CompareStatus::Different},
      {FileStamp{5, T0 + 30'000'000}, FileStamp{5, T0}, CompareStatus::Different},
      {FileStamp{5, std::nullopt}, FileStamp{5, T0}, CompareStatus::Same},
      {FileStamp{5, std::nullopt}, FileStamp{6, std::nullopt}, CompareStatus::Different},
      {FileStamp{5, 0}, FileStamp{5, ~std::uint64_t{0}}, CompareStatus::Different},
      {FileStamp{5, T0}, std::nullopt, CompareStatus::LeftOnly},
      {std::nullopt, FileStamp{5, T0}, CompareStatus::RightOnly},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_status(c.left, c.right), c.want);
  // Just the one-sided rows get a copy by default. Different names no direction, so nothing is
  // overwritten until someone chooses.
  EXPECT_EQ(default_action(CompareStatus::LeftOnly), SyncAction::LeftToRight);
  EXPECT_EQ(default_action(CompareStatus::RightOnly), SyncAction::RightToLeft);
  EXPECT_EQ(default_action(CompareStatus::Same), SyncAction::None);
  EXPECT_EQ(default_action(CompareStatus::Different), SyncAction::None);
}

TEST(ComparePathOrder, ComponentWiseAndByteWise) {
  // Files below a folder come before siblings whose names extend the folder's name.
  const std::vector<std::string> sorted = {"A.txt", "a", "a/b", "a/b/c", "a b", "a.txt", "ab", "b"};
  // Every pair is tried both ways, and each path against itself, which must give false as a sort
  // requires. "a/b" comes before "a b" although '/' is the higher byte, so a plain string
  // comparison would fail here.
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j)
      EXPECT_EQ(path_order_less(sorted[i], sorted[j]), i < j) << sorted[i] << " vs " << sorted[j];
}

// A failed ASSERT returns from this helper alone, so the calling test is marked as failed but runs
// on.
void set_mtime(const std::filesystem::path& path, std::time_t sec, long nsec) {
  const struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct Pair {
  TempDir left, right;
};

// Holds what one scan sent: the rows, the file counts in order of arrival, and how many Done
// events came, so that a missing or repeated end shows.
struct Scanned {
  std::vector<CompareEntry> entries;
  std::vector<std::uint64_t> progress = {};
  int dones = 0;
};

// The worker is called directly and has returned before the first read, so the channel has to hold
// all of its events until then. Passing cancelled = true sets the stop flag before the worker
// starts.
Scanned scan(const std::string& left, const std::string& right, bool cancelled = false) {
  auto [sender, receiver] = channel<CompareScanEvent>();
  compare_scan_worker(left, right, std::move(sender), std::make_shared<std::atomic<bool>>(cancelled));
  Scanned out;
  // The first empty answer ends the loop. That is enough because the worker has already finished.
  for (auto got = receiver.try_recv(); got.has_value(); got = receiver.try_recv()) {
    if (auto* p = std::get_if<CompareScanEvent::Progress>(&got.value->value)) out.progress.push_back(p->files);
    else {
      // Anything but Progress is taken as Done, and std::get throws if it is something else. A
      // second Done would replace the rows, which dones reveals.
      out.entries = std::move(std::get<CompareScanEvent::Done>(got.value->value).entries);
      ++out.dones;
    }
  }
  return out;
}

std::vector<std::pair<std::string, CompareStatus>> verdicts(const Scanned& s) {
  std::vector<std::pair<std::string, CompareStatus>> out;
  for (const CompareEntry& e : s.entries) out.emplace_back(e.rel_path, e.status);
  return out;
}

TEST(CompareScan, ThreeSecondBoundaryOnRealFiles) {
  Pair p;
  const std::time_t t = 1'700'000'000;
  for (const char* name : {"near", "far", "sized"}) {
    set_mtime(p.left.write(name, "same"), t, 0);
  }
  // 999,999,900 ns is 9,999,999 ticks, the last whole tick before the next second. One tick more
  // would reach the limit and turn Same into Different.
  set_mtime(p.right.write("near", "same"), t + 2, 999'999'900);  // 29,999,999 ticks later
  set_mtime(p.right.write("far", "same"), t + 3, 0);             // exactly 3 seconds
  set_mtime(p.right.write("sized", "same!"), t, 0);
  const Scanned s = scan(p.left.str(), p.right.str());
  using enum CompareStatus;
  EXPECT_EQ(verdicts(s), (std::vector<std::pair<std::string, CompareStatus>>{
                             {"far", Different}, {"near", Same}, {"sized", Different}}));
  // Rows come in path order (far, near, sized), so index 1 is "near". The ASSERT guards the
  // dereference that follows.
  ASSERT_TRUE(s.entries[1].left->modified);
  // Ticks count from 1601 and Unix time from 1970, 11,644,473,600 seconds later. Here
  // 1,700,000,000 becomes 13,344,473,600 seconds, or 133,444,736,000,000,000 ticks.
  EXPECT_EQ(*s.entries[1].left->modified, (t + 11'644'473'600ULL) * 10'000'000ULL);
  EXPECT_EQ(s.entries[1].right->size, 4u);
}

TEST(CompareScan, MergesInPathOrderListingLinksAndSpecialFilesByKind) {
  Pair p;
  p.left.write("a/b", "x");
  p.left.write("a.txt", "x");
  p.left.write("a b/c", "x");
  p.left.write("Readme.txt", "x");
  p.left.write("same.txt", "12345");
  // An empty folder yields no row: the list expected below has no "empty".
  p.left.mkdir("empty");
  // Differs from the left "Readme.txt" by case alone. They stay two rows, each with its default
  // copy.
  p.right.write("readme.txt", "x");
  p.right.write("only/right/deep.txt", "x");
  p.right.write("same.txt", "54321");  // same size, other content: Same by size and date
  set_mtime(p.left.path() / "same.txt", 1'700'000'000, 0);
  set_mtime(p.right.path() / "same.txt", 1'700'000'000, 0);
  // Links are listed, never entered; a fifo is listed too: neither is ever synced.
  std::filesystem::create_directory_symlink(p.left.path() / "a", p.right.path() / "linked");
  std::filesystem::create_symlink(p.left.path() / "a.txt", p.right.path() / "link.txt");
  // Opening a fifo for reading would block until a writer came, so the scan has to list it without
  // opening it.
  ASSERT_EQ(::mkfifo((p.right.path() / "fifo").c_str(), 0600), 0);
  const Scanned s = scan(p.left.str(), p.right.str());
  using enum CompareStatus;
  EXPECT_EQ(verdicts(s), (std::vector<std::pair<std::string, CompareStatus>>{{"Readme.txt", LeftOnly},
                                                                             {"a/b", LeftOnly},
                                                                             {"a b/c", LeftOnly},
                                                                             {"a.txt", LeftOnly},
                                                                             {"fifo", RightOnly},
                                                                             {"link.txt", RightOnly},
                                                                             {"linked", RightOnly},
                                                                             {"only/right/deep.txt", RightOnly},
                                                                             {"readme.txt", RightOnly},
                                                                             {"same.txt", Same}}));
  for (const CompareEntry& e : s.entries) {
    // An absent side counts as a file here, so a one-sided row is judged by the side it has.
    // "link.txt" is RightOnly, yet its action must be None rather than RightToLeft.
    const bool file = (!e.left || e.left->kind == StampKind::File) && (!e.right || e.right->kind == StampKind::File);
    EXPECT_EQ(e.action, file ? default_action(e.status) : SyncAction::None) << e.rel_path;
    EXPECT_FALSE(e.left_digest || e.right_digest);
  }
  // Reads the right-hand stamp, so it suits only rows that have one. A path not found gives File,
  // which fails the checks below.
  const auto kind = [&](std::string_view rel) {
    for (const CompareEntry& e : s.entries)
      if (e.rel_path == rel) return e.right->kind;
    return StampKind::File;
  };
  EXPECT_EQ(kind("linked"), StampKind::Link);
  EXPECT_EQ(kind("link.txt"), StampKind::Link);
  EXPECT_EQ(kind("fifo"), StampKind::Other);
  EXPECT_EQ(s.dones, 1);
}

TEST(CompareScan, SameFolderMissingRootAndCancel) {
  Pair p;
  p.left.write("x/1", "a");
  p.left.write("2", "bb");
  Scanned same = scan(p.left.str(), p.left.str());
  ASSERT_EQ(same.entries.size(), 2u);
  for (const CompareEntry& e : same.entries) EXPECT_EQ(e.status, CompareStatus::Same);

  // A root that does not exist reads as an empty tree, so all files of the other side come out
  // one-sided.
  const Scanned missing = scan((p.right.path() / "nowhere").string(), p.left.str());
  EXPECT_EQ(verdicts(missing), (std::vector<std::pair<std::string, CompareStatus>>{
                                   {"2", CompareStatus::RightOnly}, {"x/1", CompareStatus::RightOnly}}));

  // Even a scan stopped before it began sends its one Done, without rows, so the reader still
  // learns that it ended.
  const Scanned cancelled = scan(p.left.str(), p.left.str(), true);
  EXPECT_EQ(cancelled.dones, 1);
  EXPECT_TRUE(cancelled.entries.empty());
}

TEST(CompareScan, ProgressCountsBothTreesTogether) {
  Pair p;
  for (int i = 0; i < 150; ++i) {
    p.left.write("l/" + std::to_string(i), "");
    p.right.write("r" + std::to_string(i), "");
  }
  const Scanned s = scan(p.left.str(), p.right.str());
  // 150 files on each side pass one shared count, reported at each hundred. Separate counts would
  // never get beyond 150. The folder "l" is not counted, or the total would exceed 300.
  EXPECT_EQ(s.progress, (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_EQ(s.entries.size(), 300u);
}

TEST(CompareScan, MergesTreesLargerThanOneHandOver) {
  // Thousands of left files reach the merge in several hand-overs; every pairing must hold
  // across their seams.
  Pair p;
  constexpr int FILES = 2100;  // more than two hand-overs of left files
  std::vector<std::pair<std::string, CompareStatus>> want;
  for (int i = 0; i < FILES; ++i) {
    // Padding to four digits makes path order equal number order (7 becomes "n/0007"), so want is
    // built already sorted. It holds up to 9999; beyond that, the unsigned subtraction would wrap.
    const std::string digits = std::to_string(i);
    const std::string name = "n/" + std::string(4 - digits.size(), '0') + digits;
    p.left.write(name, "x");
    // Every third file has a twin on the right, of equal size for even numbers: 4 is LeftOnly, 6
    // Same and 3 Different. No times are set, so Same relies on the two writes falling within 3
    // seconds.
    if (i % 3 == 0) p.right.write(name, i % 2 == 0 ? "x" : "yy");
    want.emplace_back(name, i % 3 != 0 ? CompareStatus::LeftOnly
                            : i % 2 == 0 ? CompareStatus::Same
                                         : CompareStatus::Different);
    // "n/0500r" sorts right after "n/0500" and before "n/0501", which puts right-only rows in the
    // midst of the left files.
    if (i % 500 == 0) {
      p.right.write(name + "r", "x");
      want.emplace_back(name + "r", CompareStatus::RightOnly);
    }
  }
  p.right.write("z", "x");
  want.emplace_back("z", CompareStatus::RightOnly);
  const Scanned s = scan(p.left.str(), p.right.str());
  EXPECT_EQ(verdicts(s), want);
  EXPECT_EQ(s.dones, 1);
}

TEST(CompareScan, OrderEntriesSortsAndJoinsOneEntryPerPath) {
  const auto entry = [](std::string path, std::optional<std::uint64_t> left, std::optional<std::uint64_t> right) {
    CompareEntry e;
    e.rel_path = std::move(path);
    if (left) e.left = FileStamp{*left, T0};
    if (right) e.right = FileStamp{*right, T0};
    e.status = compare_status(e.left, e.right);
    e.action = default_action(e.status);
    return e;
  };
  using enum CompareStatus;
  struct Case {
    std::vector<CompareEntry> in;
    std::vector<std::pair<std::string, CompareStatus>> want;
  };
  const Case cases[] = {
      // Already in order: left alone.
      {{entry("a/b", 1, {}), entry("a.txt", {}, 1)}, {{"a/b", LeftOnly}, {"a.txt", RightOnly}}},
      // One side out of order: the two halves of "a" meet again and are judged together.
      {{entry("b", 1, {}), entry("a", {}, 1), entry("a", 1, {})}, {{"a", Same}, {"b", LeftOnly}}},
      // The same path twice on one side: the later stamp wins.
      {{entry("a", 1, {}), entry("a", 2, 2)}, {{"a", Same}}},
      {{entry("a", 2, {}), entry("b", 1, {}), entry("a", {}, 3), entry("a", 3, {})}, {{"a", Same}, {"b", LeftOnly}}},
  };
  // "Later" means later in the list, so sorting must keep the order of equal paths. In the last
  // case "a" has left sizes 2 and then 3 against 3 on the right: keeping the 2 would give
  // Different.
  for (const Case& c : cases) {
    Scanned s{c.in};
    order_compare_entries(s.entries);
    EXPECT_EQ(verdicts(s), c.want);
    // The halves arrive with copy actions of their own, so a joined row needs its action worked
    // out anew: "a" turning Same must drop to None.
    for (const CompareEntry& e : s.entries) EXPECT_EQ(e.action, default_action(e.status)) << e.rel_path;
  }
}

// Drains until the scan is over.
bool drain_until_idle(CompareState& state) {
  bool hash_due = false;
  // The drain may report that hashing is due in any one pass, so the answers are gathered with |=
  // rather than taken from the last.
  step_until([&] { return !state.scanning; }, [&] { hash_due |= drain_compare_scan(state); });
  return hash_due;
}

TEST(CompareState, OpenRescanAndCancel) {
  Pair p;
  p.left.write("f", "1");
  CompareState state = open_compare_state(p.left.str(), p.right.str());
  EXPECT_TRUE(state.scanning);
  EXPECT_FALSE(drain_until_idle(state));
  ASSERT_FALSE(state.scanning);
  ASSERT_EQ(state.entries.size(), 1u);
  EXPECT_EQ(state.entries[0].action, SyncAction::LeftToRight);

  // A rescan starts over from nothing yet keeps the user's choices and the last sync's failures.
  p.right.write("f", "1");
  // These fields are set by hand, with no hashing under way, to show which ones a rescan clears
  // and which it keeps.
  state.criterion = CompareCriterion::Sha256;
  state.show_identical = true;
  state.hashing = true;
  state.sidecars_written = 2;
  state.sync_errors = {{"/x", "denied"}};
  rescan_compare(state);
  EXPECT_TRUE(state.entries.empty());
  EXPECT_TRUE(state.scanning);
  EXPECT_FALSE(state.hashing);
  EXPECT_FALSE(state.sidecars_written);
  EXPECT_TRUE(drain_until_idle(state));  // completed under SHA-256: hashing is due
  ASSERT_EQ(state.entries.size(), 1u);
  EXPECT_EQ(state.entries[0].status, CompareStatus::Same);
  EXPECT_TRUE(state.show_identical);
  EXPECT_EQ(state.sync_errors.size(), 1u);

  // Nothing of a cancelled scan arrives later: once its worker has ended, the state is as the
  // cancel left it.
  const std::size_t threads = running_threads();
  rescan_compare(state);
  // Cancelling drops scan_events, so the flag is held here to check afterwards that the worker was
  // told to stop.
  const std::shared_ptr<std::atomic<bool>> told_to_stop = state.scan_events->cancel;
  cancel_compare_scan(state);
  EXPECT_TRUE(told_to_stop->load());
  EXPECT_FALSE(state.scanning);
  EXPECT_FALSE(state.scan_events);
  // The drain below proves something only once the worker has ended; before that, a late event
  // could still be on its way.
  ASSERT_TRUE(wait_for_threads(threads));
  EXPECT_FALSE(drain_compare_scan(state));
  EXPECT_FALSE(state.scanning);
  EXPECT_TRUE(state.entries.empty());
  EXPECT_EQ(state.files_scanned, 0u);
}

}  // namespace
}  // namespace bl
