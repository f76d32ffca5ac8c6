#include "platform/leftovers.h"

#include "platform/atomic_file.h"
#include "support/deep_tree.h"
#include "support/held_child.h"
#include "support/refusing_fs.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace bl {

namespace {
namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The records of one process: its id, a dash and letters.
std::size_t records_of(const fs::path& records, pid_t pid) {
  std::size_t count = 0;
  for (const auto& name : names_in(records)) count += name.starts_with(std::to_string(pid) + "-") ? 1 : 0;
  return count;
}

// A child that lists and makes a file and a folder temporary in `work`, then is held there.
pid_t held_writer(const fs::path& records, const fs::path& work, const std::string& name) {
  return fork_held([=](const std::function<void()>& hold) {
    set_leftover_records_folder(records.string());
    std::ofstream(work / listed_sibling_name(work.string(), name, STAGED_SIBLING, TempKind::File)) << "half";
    const int folder_fd = ::open(work.c_str(), O_RDONLY | O_DIRECTORY);
    const fs::path folder = work / listed_sibling_name(folder_fd, name, STAGED_SIBLING, TempKind::Folder);
    fs::create_directory(folder);
    std::ofstream(folder / "inside") << "half";
    hold();
  });
}

// The immutable flag on a folder for the scope, so that even root cannot empty it.
class ScopedImmutable {
 public:
  explicit ScopedImmutable(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL) &&
           ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~ScopedImmutable() { release(); }
  ScopedImmutable(const ScopedImmutable&) = delete;
  ScopedImmutable& operator=(const ScopedImmutable&) = delete;
  bool set() const { return set_; }
  void release() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    set_ = false;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
  bool set_ = false;
};

// Whether this process may make a user and pid namespace of its own.
bool namespaces_allowed() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(Leftovers, SiblingsAreNamedWithTheirMakerAndKnownByIt) {
  const pid_t self = ::getpid();
  const std::string long_name(300, 'n');
  for (const auto& [name, shape] : {std::pair{"a.txt", STAGED_SIBLING}, {"a.txt", SYNCED_SIBLING},
                                    {"a.txt", DOWNLOAD_SIBLING}, {long_name.c_str(), STAGED_SIBLING}}) {
    const std::string made = random_sibling_name(name, shape.tag, shape.suffix);
    EXPECT_LE(made.size(), 255u) << made;
    EXPECT_NE(made.find(std::to_string(self) + "-"), std::string::npos) << made;
    EXPECT_TRUE(is_temp_sibling_of(made, self)) << made;
    EXPECT_FALSE(is_temp_sibling_of(made, self + 1)) << made;
  }
  const struct {
    std::string name;
    bool ours;  // of process 42
  } cases[] = {
      {".a.txt.brisklane-tmp-42.Ab3dE9", true},  // the editor's save: its tag ends in the id
      {".a.txt.brisklane-42-abcdefghij12.tmp", true},
      {".a.txt.brisklane-tmp-42-abcdefghij12", true},
      {".a.txt.42-abcdefghij12", true},
      {".a.txt.brisklane-420-abcdefghij12.tmp", false},  // another process
      {".a.txt.brisklane-142-abcdefghij12.tmp", false},
      {"a.txt.brisklane-42-abcdefghij12.tmp", false},  // not hidden: a user's file
      {".a.txt.brisklane-42-abcdefghij1.tmp", false},
      {".a.txt.brisklane-42-abcdefghiJ12.tmp", false},
      {".a.txt.brisklane-42-abcdefghij12x", false},
      {".a.txt.brisklane-42-abcdefghij12.tmp.old", false},  // anything after the shape
      {".photos-42-holidayalbum", false},                   // a dash is no tag the program uses
      {".photos.42-holidayalbum.bak", false},
      {"..42-abcdefghij12", false},  // no name before the tag
      {".a.txt.brisklane-tmp-42.Ab3dE9x", false},
      {".backup-42.Ab3dE9", false},  // a tag that is not the program's
      {".a.txt.XXXXXX", false},      // the configuration's own, cleaned by its loader
  };
  for (const auto& c : cases) EXPECT_EQ(is_temp_sibling_of(c.name, 42), c.ours) << c.name;
}

// Two runs write into one folder; one is killed -9 midway, the other still runs. Start-up then
// removes what the killed one listed, and nothing of the live one's nor of the user's, even a
// hidden folder of the user's shaped like a temporary of the killed run.
TEST(Leftovers, WhatAKilledRunListedGoesAndNothingElse) {
  TempDir dir;
  const fs::path records = dir.path() / "state/brisklane/unfinished";
  const fs::path work = dir.mkdir("work");
  dir.write("work/a.txt", "the user's");
  const pid_t killed = held_writer(records, work, "killed");
  const pid_t live = held_writer(records, work, "live");
  ASSERT_GT(killed, 0);
  ASSERT_GT(live, 0);
  const std::set<std::string> made = names_in(work);
  ASSERT_EQ(made.size(), 1u + 2u + 2u);
  for (const std::string shape : {".photos-{}-holidayalbum", ".photos.{}-holidayalbum"}) {
    const std::string name = std::string(shape).replace(shape.find("{}"), 2, std::to_string(killed));
    dir.write("work/" + name + "/holiday.jpg", "the user's photo");
  }
  ASSERT_TRUE(kill_and_reap(killed));

  const LeftoversRemoved removed = remove_leftovers(records.string());
  EXPECT_EQ(removed.records, 1u);
  EXPECT_EQ(removed.temporaries, 2u);
  std::set<std::string> expected;
  for (const auto& name : names_in(work))
    if (!made.contains(name) || !is_temp_sibling_of(name, killed)) expected.insert(name);
  EXPECT_EQ(expected.size(), 1u + 2u + 2u);
  EXPECT_EQ(names_in(work), expected);
  EXPECT_EQ(records_of(records, killed), 0u);
  EXPECT_EQ(records_of(records, live), 1u);

  ASSERT_TRUE(kill_and_reap(live));
  EXPECT_EQ(remove_leftovers(records.string()).temporaries, 2u);
  EXPECT_EQ(names_in(work), (std::set<std::string>{"a.txt", ".photos-" + std::to_string(killed) + "-holidayalbum",
                                                   ".photos." + std::to_string(killed) + "-holidayalbum"}));
  EXPECT_EQ(read_whole_file((work / (".photos." + std::to_string(killed) + "-holidayalbum/holiday.jpg")).string()),
            "the user's photo");
  EXPECT_TRUE(names_in(records).empty());
}

// A run that ends normally removes its record, and whatever it still listed, itself.
TEST(Leftovers, ANormalExitLeavesNoRecord) {
  TempDir dir;
  const fs::path records = dir.path() / "records";
  const fs::path work = dir.mkdir("work");
  const pid_t child = fork_running([&] {
    set_leftover_records_folder(records.string());
    std::ofstream(work / listed_sibling_name(work.string(), "cut", STAGED_SIBLING, TempKind::File)) << "cut by the exit";
    const std::string placed = listed_sibling_name(work.string(), "done", STAGED_SIBLING, TempKind::File);
    std::ofstream(work / placed) << "whole";
    fs::rename(work / placed, work / "done");
    end_own_record();
    // Listed after the end: nothing is written any more.
    (void)listed_sibling_name(work.string(), "late", STAGED_SIBLING, TempKind::File);
  });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(names_in(work), std::set<std::string>{"done"});
  EXPECT_TRUE(names_in(records).empty());
}

// A live run in another pid namespace (a sandbox, a container) has ids this one cannot look up:
// its lock on its record is what keeps its temporaries.
TEST(Leftovers, ALiveRunInAnotherPidNamespaceKeepsItsTemporaries) {
  if (!namespaces_allowed()) GTEST_SKIP() << "no user and pid namespaces here";
  TempDir dir;
  const fs::path records = dir.path() / "records";
  const fs::path work = dir.mkdir("work");
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t holder = fork_held([&](const std::function<void()>& hold) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(1);
    write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    int made[2];
    if (::pipe(made) != 0) ::_exit(1);
    if (::fork() == 0) {  // the first of the new namespace: its id there is 1
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      set_leftover_records_folder(records.string());
      const std::string name = listed_sibling_name(work.string(), "a.txt", STAGED_SIBLING, TempKind::File);
      std::ofstream(work / name) << std::to_string(::getpid());
      (void)!::write(made[1], "m", 1);
      for (;;) ::pause();
    }
    char byte = 0;
    if (::read(made[0], &byte, 1) == 1) hold();
  });
  ASSERT_GT(holder, 0);
  const std::set<std::string> before = names_in(work);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(is_temp_sibling_of(*before.begin(), 1)) << *before.begin();

  const LeftoversRemoved removed = remove_leftovers(records.string());
  EXPECT_EQ(removed.records, 0u);
  EXPECT_EQ(removed.temporaries, 0u);
  EXPECT_EQ(names_in(work), before);
  EXPECT_EQ(names_in(records).size(), 1u);

  ASSERT_TRUE(kill_and_reap(holder));  // its namespace's first process goes with it
  EXPECT_TRUE(wait_until([&] { return remove_leftovers(records.string()).records == 1; }));
  EXPECT_TRUE(names_in(work).empty());
  EXPECT_TRUE(names_in(records).empty());
}

// Records the program did not write: one of the old kind naming a folder, one naming the user's
// own items. Only the exact names of the program's temporaries of the kind listed would go.
TEST(Leftovers, AHandWrittenRecordRemovesNothingOfTheUsers) {
  TempDir dir;
  const fs::path records = dir.mkdir("records");
  const fs::path work = dir.mkdir("work");
  const std::string w = work.string();
  dir.write("work/a.txt", "the user's");
  dir.write("work/Photos/holiday.jpg", "the user's");
  dir.write("work/.a.txt.4242-abcdefghij12", "the user's, in the shape of an old run's");
  dir.write("work/.b.txt.brisklane-4242-abcdefghij12.tmp/kept", "a folder listed as a file");
  dir.write("records/4242.folders", w + std::string(1, '\0'));
  using namespace std::string_literals;
  dir.write("records/4242-abcdefghijkl.temps", "d" + w + "\0Photos\0"s + "f" + w + "\0a.txt\0"s + "f" + w +
                                                   "\0.b.txt.brisklane-4242-abcdefghij12.tmp\0"s + "d" + w +
                                                   "\0../work\0"s + "fwork\0.a.txt.4242-abcdefghij12\0"s);
  const std::set<std::string> before = names_in(work);

  const LeftoversRemoved removed = remove_leftovers(records.string());
  EXPECT_EQ(removed.temporaries, 0u);
  EXPECT_EQ(names_in(work), before);
  EXPECT_EQ(read_whole_file(w + "/Photos/holiday.jpg"), "the user's");
  EXPECT_EQ(names_in(records), std::set<std::string>{"4242.folders"}) << "a record of this kind lists nothing";
}

// A temporary folder deeper than the open-file limit goes whole; one whose removal is refused
// keeps the record for a later start.
TEST(Leftovers, ADeepTemporaryGoesAndAStuckOneKeepsItsRecord) {
  TempDir dir;
  const fs::path records = dir.path() / "records";
  const fs::path work = dir.mkdir("work");
  std::string deep;
  std::string stuck;
  const pid_t killed = fork_held([&](const std::function<void()>& hold) {
    set_leftover_records_folder(records.string());
    deep = listed_sibling_name(work.string(), "deep", STAGED_SIBLING, TempKind::Folder);
    stuck = listed_sibling_name(work.string(), "stuck", STAGED_SIBLING, TempKind::Folder);
    std::ofstream(work / "names") << deep << '\n' << stuck;
    fs::create_directory(work / deep);
    make_chain((work / deep).string(), 1'500);
    fs::create_directories(work / stuck / "locked");
    std::ofstream(work / stuck / "locked" / "file") << "half";
    hold();
  });
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(kill_and_reap(killed));
  std::ifstream(work / "names") >> deep >> stuck;
  fs::remove(work / "names");
  ScopedImmutable locked(work / stuck / "locked");
  if (!locked.set()) {
    fs::remove_all(work / stuck);
  }
  {
    ScopedFileLimit limit(256);
    const LeftoversRemoved removed = remove_leftovers(records.string());
    EXPECT_EQ(removed.temporaries, 1u);
    EXPECT_EQ(removed.records, locked.set() ? 0u : 1u);
  }
  EXPECT_FALSE(fs::exists(work / deep));
  if (!locked.set()) GTEST_SKIP() << "no immutable flag here: the stuck removal is not tried";
  EXPECT_EQ(names_in(work), std::set<std::string>{stuck});
  EXPECT_EQ(names_in(records).size(), 1u);
  locked.release();
  EXPECT_EQ(remove_leftovers(records.string()).records, 1u);
  EXPECT_TRUE(names_in(work).empty());
  EXPECT_TRUE(names_in(records).empty());
}

namespace {

// A record naming `maker`, written by hand, listing one file temporary of this process in `work`.
void write_record(const fs::path& records, const std::string& letters, const RunMaker& maker, const fs::path& work,
                  const std::string& temporary) {
  fs::create_directories(records);
  std::ofstream(records / (std::to_string(::getpid()) + "-" + letters + ".temps"))
      << 'h' << maker_text(maker) << 'f' << work.string() << '\0' << temporary << '\0';
  std::ofstream(work / temporary) << "half";
}

}  // namespace

// A HOME on a disk that refuses every lock: each run still keeps one record, and a start goes by
// the machine and process it names. A record of this machine's earlier boot goes even though its
// process id runs the program now; one of another machine stays for that machine's start.
TEST(Leftovers, OnADiskThatRefusesLocksEachRunKeepsOneRecordAndItsMakerDecides) {
  TempDir dir;
  const RefusingFs home(dir, {.refuse_locks = true});
  if (!home.mounted()) GTEST_SKIP() << home.skip_reason;
  const fs::path records = home.path() / "state/brisklane/unfinished";
  const fs::path work = home.path() / "work";
  fs::create_directories(work);
  EXPECT_EQ(this_run().boot.size(), 36u) << "a boot id is what tells this boot's runs from earlier ones'";
  const pid_t killed = held_writer(records, work, "killed");
  const pid_t live = held_writer(records, work, "live");
  ASSERT_GT(killed, 0);
  ASSERT_GT(live, 0);
  EXPECT_EQ(records_of(records, killed), 1u);
  EXPECT_EQ(records_of(records, live), 1u);
  EXPECT_TRUE(locks_refused_in(records.string()));
  EXPECT_FALSE(locks_refused_in(dir.mkdir("ext4").string()));
  ASSERT_TRUE(kill_and_reap(killed));
  RunMaker earlier_boot = this_run();
  earlier_boot.boot = "an earlier boot";
  RunMaker other_machine = this_run();
  other_machine.host = "another-machine";
  const std::string of_earlier_boot = random_sibling_name("earlier", STAGED_SIBLING.tag, STAGED_SIBLING.suffix);
  const std::string of_other_machine = random_sibling_name("other", STAGED_SIBLING.tag, STAGED_SIBLING.suffix);
  write_record(records, "earlierbootx", earlier_boot, work, of_earlier_boot);
  write_record(records, "othermachine", other_machine, work, of_other_machine);

  const LeftoversRemoved removed = remove_leftovers(records.string());
  EXPECT_EQ(removed.records, 2u);
  EXPECT_EQ(removed.temporaries, 3u);
  std::set<std::string> kept = {of_other_machine};
  for (const auto& name : names_in(work))
    if (is_temp_sibling_of(name, live)) kept.insert(name);
  EXPECT_EQ(kept.size(), 3u) << "the live run's two and the other machine's";
  EXPECT_EQ(names_in(work), kept);
  EXPECT_EQ(names_in(records).size(), 2u);

  ASSERT_TRUE(kill_and_reap(live));
  EXPECT_EQ(remove_leftovers(records.string()).temporaries, 2u);
  EXPECT_EQ(names_in(work), std::set<std::string>{of_other_machine});
  EXPECT_EQ(names_in(records).size(), 1u);
}

// Two machines share the HOME through mounts whose locks each keeps alone: a start on one never
// goes through the other's records, live or not; that machine's own start does.
TEST(Leftovers, TwoMachinesSharingAHomeGoOnlyThroughTheirOwnRecords) {
  TempDir dir;
  const RefusingFs here(dir.path() / "shared", dir.path() / "here");
  const RefusingFs there(dir.path() / "shared", dir.path() / "there");
  if (!here.mounted() || !there.mounted()) GTEST_SKIP() << here.skip_reason << there.skip_reason;
  fs::create_directories(here.path() / "work");
  const auto start_there = [&] {
    const pid_t child = fork_running([&] {
      if (!become_machine("there")) ::_exit(1);
      remove_leftovers((there.path() / "records").string());
    });
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  const pid_t other = fork_held([&](const std::function<void()>& hold) {
    if (!become_machine("there")) ::_exit(1);
    set_leftover_records_folder((there.path() / "records").string());
    const std::string name = listed_sibling_name((there.path() / "work").string(), "a.txt", STAGED_SIBLING, TempKind::File);
    std::ofstream(there.path() / "work" / name) << "being copied";
    hold();
  });
  if (other <= 0) GTEST_SKIP() << "no UTS namespace here";
  const std::set<std::string> made = names_in(here.path() / "work");
  ASSERT_EQ(made.size(), 1u);

  EXPECT_EQ(remove_leftovers((here.path() / "records").string()).records, 0u);
  EXPECT_EQ(names_in(here.path() / "work"), made) << "the live copy's temporary stays";
  ASSERT_TRUE(kill_and_reap(other));
  EXPECT_EQ(remove_leftovers((here.path() / "records").string()).records, 0u);
  EXPECT_EQ(names_in(here.path() / "work"), made) << "only its own machine can tell it ended";
  ASSERT_TRUE(start_there());
  EXPECT_TRUE(names_in(here.path() / "work").empty());
  EXPECT_TRUE(names_in(here.path() / "records").empty());
}

// A removable disk not mounted at one start: its record waits, and goes at the start that finds
// the disk back, with a temporary listed inside a temporary folder gone with that folder.
TEST(Leftovers, ARecordOfADiskNotMountedWaitsForTheDisk) {
  TempDir dir;
  const fs::path records = dir.path() / "records";
  std::optional<RefusingFs> disk(std::in_place, dir.path() / "stick", dir.path() / "media/stick");
  if (!disk->mounted()) GTEST_SKIP() << disk->skip_reason;
  const fs::path photos = disk->path() / "photos";
  fs::create_directories(photos);
  std::ofstream(photos / "a.jpg") << "older";
  const pid_t killed = fork_held([&](const std::function<void()>& hold) {
    set_leftover_records_folder(records.string());
    std::ofstream(photos / listed_sibling_name(photos.string(), "a.jpg", STAGED_SIBLING, TempKind::File)) << "half";
    const fs::path folder = photos / listed_sibling_name(photos.string(), "b", STAGED_SIBLING, TempKind::Folder);
    fs::create_directory(folder);
    std::ofstream(folder / listed_sibling_name(folder.string(), "c", STAGED_SIBLING, TempKind::File)) << "half";
    hold();
  });
  ASSERT_GT(killed, 0);
  ASSERT_TRUE(kill_and_reap(killed));
  disk->unmount();
  ASSERT_FALSE(fs::exists(photos));

  const LeftoversRemoved absent = remove_leftovers(records.string());
  EXPECT_EQ(absent.records, 0u);
  EXPECT_EQ(absent.temporaries, 0u);
  EXPECT_EQ(names_in(records).size(), 1u);

  disk.emplace(dir.path() / "stick", dir.path() / "media/stick");
  ASSERT_TRUE(disk->mounted()) << disk->skip_reason;
  const LeftoversRemoved back = remove_leftovers(records.string());
  EXPECT_EQ(back.records, 1u);
  EXPECT_EQ(back.temporaries, 2u);
  EXPECT_EQ(names_in(photos), std::set<std::string>{"a.jpg"});
  EXPECT_EQ(read_whole_file((photos / "a.jpg").string()), "older");
  EXPECT_TRUE(names_in(records).empty());
}

}  // namespace bl
