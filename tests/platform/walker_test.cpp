/*
 * Exercises walk over real directory trees: the order of its callbacks, the answers that steer it,
 * cancellation, great depth, mounts and folders that cannot be opened. Many tests record the
 * callbacks as lines in a Trace and compare whole sequences, so a missing, extra or misplaced
 * callback fails. Others set the callbacks themselves and count entries or collect paths. Some
 * cases depend on the system: the mount tests skip where a private namespace or a bind mount is
 * refused, and the unreadable folder is walked in a forked child that runs as another user.
 */
#include "platform/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/deep_tree.h"
#include "support/exfat_mount.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace bl {
namespace {

// One line per callback: "+rel kind depth" on entry, "-rel" on leave, "!rel what" on error.
struct Trace {
  std::vector<std::string> lines;
  // The callbacks capture this, so the Trace must stay alive and in place while its visitor is in
  // use. The answer function is asked after the line is recorded, so an entry that is skipped or
  // stops the walk still shows up in lines. Without an answer function the walk continues after
  // each entry.
  WalkVisitor visitor(std::function<WalkAnswer(const WalkEntry&)> answer = {}) {
    WalkVisitor v;
    v.entry = [this, answer](const WalkEntry& e) {
      // Indexed by the enum's value, so the words must keep the order of EntryKind.
      static const char* kinds[] = {"file", "folder", "link", "other"};
      lines.push_back("+" + e.relative + " " + kinds[static_cast<int>(e.kind)] + " " + std::to_string(e.depth));
      return answer ? answer(e) : WalkAnswer::Continue;
    };
    v.leave = [this](const WalkEntry& e) { lines.push_back("-" + e.relative); };
    v.error = [this](const WalkError& e) {
      // Indexed in the same way by the kind of failure. The walk goes on after an error, so the
      // lines that follow it are recorded too.
      static const char* whats[] = {"stat", "open", "read", "loop"};
      lines.push_back("!" + e.relative + " " + whats[static_cast<int>(e.what)]);
      return WalkAnswer::Continue;
    };
    return v;
  }
};

TEST(Walker, VisitsInNameOrderParentsFirstAndReportsLinksWithoutFollowingThem) {
  TempDir tmp;
  // b is made before a.txt, so the order of creation would not give the expected lines.
  tmp.write("b/inner/deep.txt", "x");
  tmp.write("a.txt", "hello");
  tmp.mkdir("c");
  // This link points back at the folder that holds it, so following it would go round b again. The
  // other link has no target at all, so following that one would fail.
  fs::create_directory_symlink(tmp.path() / "b", tmp.path() / "b/link_to_b");
  fs::create_symlink("missing", tmp.path() / "dangling");
  ASSERT_EQ(mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);

  Trace trace;
  std::int64_t size = -1;
  WalkVisitor v = trace.visitor([&](const WalkEntry& e) {
    if (e.name == "a.txt") size = e.st.st_size;
    return WalkAnswer::Continue;
  });
  const Result<WalkEnd> end = walk(tmp.str(), v);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, WalkEnd::Done);
  const std::vector<std::string> want = {
      "+a.txt file 0",           "+b folder 0",      "+b/inner folder 1", "+b/inner/deep.txt file 2", "-b/inner",
      "+b/link_to_b link 1",     "-b",               "+c folder 0",       "-c",
      "+dangling link 0",        "+fifo other 0",
  };
  EXPECT_EQ(trace.lines, want);
  // The text hello has 5 bytes, so under the default options a file's st is filled in; -1 would
  // mean that the entry never came.
  EXPECT_EQ(size, 5);

  // The same walk from the listing's types alone.
  Trace kinds;
  // The trace needs only name, kind and depth, which the listing can give without reading a file's
  // details, so the lines must not differ.
  WalkOptions folders_only;
  folders_only.details = WalkDetails::Folders;
  ASSERT_EQ(walk(tmp.str(), kinds.visitor(), folders_only).value(), WalkEnd::Done);
  EXPECT_EQ(kinds.lines, want);
}

// An entry is read where the listing tells no type (DT_UNKNOWN, as some file systems give),
// where every detail is asked for, and always for a folder; a link stays a link.
TEST(Walker, EntryDetailsComeFromTheListingOrAnLstat) {
  TempDir tmp;
  tmp.write("file", "12345");
  tmp.mkdir("folder");
  fs::create_directory_symlink(tmp.path() / "folder", tmp.path() / "link");
  const int fd = open_folder(tmp.str());
  ASSERT_GE(fd, 0);
  struct Case {
    const char* name;
    unsigned char type;
    WalkDetails details;
    EntryKind kind;
    // Whether st must have been filled in, told below by an inode number other than zero.
    bool read;
  } cases[] = {
      {"file", DT_UNKNOWN, WalkDetails::Folders, EntryKind::File, true},
      {"folder", DT_UNKNOWN, WalkDetails::Folders, EntryKind::Folder, true},
      {"link", DT_UNKNOWN, WalkDetails::Folders, EntryKind::Link, true},
      {"file", DT_REG, WalkDetails::Folders, EntryKind::File, false},
      {"link", DT_LNK, WalkDetails::Folders, EntryKind::Link, false},
      {"folder", DT_DIR, WalkDetails::Folders, EntryKind::Folder, true},
      {"file", DT_REG, WalkDetails::All, EntryKind::File, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.type));
    // A fresh entry for each case, so an inode number left by an earlier read cannot pass for this
    // one.
    WalkEntry e;
    ASSERT_EQ(read_entry_details(fd, c.name, c.type, c.details, e), 0);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.st.st_ino != 0, c.read);
    if (c.read && c.kind == EntryKind::File) {
      EXPECT_EQ(e.st.st_size, 5);
    }
  }
  WalkEntry gone;
  // A failure comes back as the errno value itself, not as -1.
  EXPECT_EQ(read_entry_details(fd, "missing", DT_UNKNOWN, WalkDetails::Folders, gone), ENOENT);
  close(fd);
}

TEST(Walker, AnswersSkipAndStopAndCancellationEndTheWalk) {
  TempDir tmp;
  tmp.write("a/1", "");
  tmp.write("a/2", "");
  tmp.write("b/3", "");
  tmp.write("c/4", "");

  Trace skip;
  // Skipping a folder leaves out its children and its leave callback as well, which is why no "-a"
  // is expected.
  ASSERT_TRUE(walk(tmp.str(), skip.visitor([](const WalkEntry& e) {
    return e.name == "a" ? WalkAnswer::SkipSubtree : WalkAnswer::Continue;
  })));
  EXPECT_EQ(skip.lines, (std::vector<std::string>{"+a folder 0", "+b folder 0", "+b/3 file 1", "-b", "+c folder 0",
                                                   "+c/4 file 1", "-c"}));

  Trace stop;
  const auto stopped = walk(tmp.str(), stop.visitor([](const WalkEntry& e) {
    return e.name == "2" ? WalkAnswer::Stop : WalkAnswer::Continue;
  }));
  EXPECT_EQ(stopped.value(), WalkEnd::Stopped);
  EXPECT_EQ(stop.lines, (std::vector<std::string>{"+a folder 0", "+a/1 file 1", "+a/2 file 1"}))
      << "no leave for a folder the walk stopped inside";

  std::atomic<bool> flag{false};
  Trace flagged;
  WalkOptions by_flag_options;
  by_flag_options.cancel = &flag;
  const auto by_flag = walk(tmp.str(), flagged.visitor([&](const WalkEntry& e) {
    // The flag is raised while a/1 is being reported, so a and a/1 make the two lines and the walk
    // ends before a/2.
    if (e.name == "1") flag = true;
    return WalkAnswer::Continue;
  }), by_flag_options);
  EXPECT_EQ(by_flag.value(), WalkEnd::Cancelled);
  EXPECT_EQ(flagged.lines.size(), 2u);

  int asked = 0;
  Trace called;
  WalkOptions by_callback_options;
  // Calls 1 to 3 come before the walk, before a and before a/1. The fourth, before a/2, is the
  // first to answer true, so two lines have been recorded by then.
  by_callback_options.cancelled = [&] { return ++asked > 3; };
  const auto by_callback = walk(tmp.str(), called.visitor(), by_callback_options);
  EXPECT_EQ(by_callback.value(), WalkEnd::Cancelled);
  EXPECT_EQ(called.lines.size(), 2u) << "asked once before the walk, then before each entry";

  // by_flag_options still points at this flag, so the walk starts out cancelled and must not
  // report even its first entry.
  flag = true;
  Trace before;
  EXPECT_EQ(walk(tmp.str(), before.visitor(), by_flag_options).value(), WalkEnd::Cancelled);
  EXPECT_TRUE(before.lines.empty());
}

TEST(Walker, AMissingRootOrAFileAsRootFails) {
  TempDir tmp;
  tmp.write("file", "x");
  Trace trace;
  // A root that cannot be walked fails the Result itself. A folder further down that cannot be
  // opened goes to the error callback instead, and the walk may go on.
  EXPECT_FALSE(walk(tmp.str() + "/absent", trace.visitor()));
  const auto on_file = walk(tmp.str() + "/file", trace.visitor());
  ASSERT_FALSE(on_file);
  EXPECT_NE(on_file.error().find("file"), std::string::npos);
}

// A tree whose paths pass PATH_MAX, made through descriptors as no path call could.
TEST(Walker, WalksTreesDeeperThanPathMaxAndStartsFromSuchARoot) {
  TempDir tmp;
  const std::string name(200, 'd');
  // With the Linux PATH_MAX of 4096 this is 4096 / 200 + 3 = 23 levels. The leaf's relative path
  // then has 23 * 200 bytes of names, 22 slashes between them and 5 bytes for "/leaf", 4627 in
  // all.
  const int levels = PATH_MAX / 200 + 3;
  int fd = open(tmp.str().c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    // The next folder must be opened before fd is closed, because openat looks the name up
    // relative to fd.
    const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  const int file = openat(fd, "leaf", O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);

  std::string deepest;
  int folders = 0;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    if (e.kind == EntryKind::Folder) ++folders;
    if (e.name == "leaf") deepest = e.relative;
    return WalkAnswer::Continue;
  };
  v.error = [](const WalkError& e) -> WalkAnswer {
    // The size is printed instead of the path, which may be thousands of bytes long.
    ADD_FAILURE() << e.relative.size() << " " << walk_error_text(e);
    return WalkAnswer::Stop;
  };
  ASSERT_EQ(walk(tmp.str(), v).value(), WalkEnd::Done);
  EXPECT_EQ(folders, levels);
  EXPECT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX));
  EXPECT_TRUE(deepest.ends_with("/leaf"));

  // The root is now itself longer than PATH_MAX, so one open call with the whole path would fail
  // with ENAMETOOLONG. The reported names stay relative to the root, hence a plain "leaf".
  std::string long_root = tmp.str();
  for (int i = 0; i < levels; ++i) long_root += "/" + name;
  std::vector<std::string> seen;
  v.entry = [&](const WalkEntry& e) {
    seen.push_back(e.relative);
    return WalkAnswer::Continue;
  };
  ASSERT_EQ(walk(long_root, v).value(), WalkEnd::Done);
  EXPECT_EQ(seen, std::vector<std::string>{"leaf"});
}

// 30,000 levels under the default limit of 1,024 open files: no recursion to overflow the
// stack, a bounded number of folders open, and each folder left, deepest first.
TEST(Walker, WalksATreeDeeperThanAnyStackWithFewFoldersOpen) {
  TempDir tmp("/dev/shm");
  constexpr int LEVELS = 30000;
  make_chain(tmp.str(), LEVELS);
  const ScopedFileLimit limit(1024);
  // Counted before the walk, so the later figures can be compared with what was open already.
  const int before = open_descriptors();
  int folders = 0;
  int left = 0;
  int deepest_open = 0;
  // Depth of the folder left last. The deepest folder has depth LEVELS - 1, so starting at LEVELS
  // lets the first leave follow the same rule as the rest: one level shallower than the one
  // before.
  int leave_depth = LEVELS;
  bool in_order = true;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    if (e.kind == EntryKind::Folder) ++folders;
    // The leaf lies at the very bottom, where a walk that kept each parent open would hold 30,000
    // descriptors.
    if (e.name == "leaf") deepest_open = open_descriptors() - before;
    return WalkAnswer::Continue;
  };
  v.leave = [&](const WalkEntry& e) {
    // folder_fd has to be an open descriptor during leave, also for a folder that was closed on
    // the way down; F_GETFD fails on a closed one.
    in_order = in_order && e.depth == leave_depth - 1 && fcntl(e.folder_fd, F_GETFD) != -1;
    leave_depth = e.depth;
    ++left;
  };
  v.error = [](const WalkError& e) -> WalkAnswer {
    ADD_FAILURE() << e.relative.size() << " " << walk_error_text(e);
    return WalkAnswer::Stop;
  };
  EXPECT_EQ(walk(tmp.str(), v).value(), WalkEnd::Done);
  EXPECT_EQ(folders, LEVELS);
  EXPECT_EQ(left, LEVELS);
  EXPECT_TRUE(in_order);
  EXPECT_LT(deepest_open, 64);
  EXPECT_EQ(open_descriptors(), before);
  remove_chain(tmp.str());
}

// A folder closed on the way down is found again on the way up even when another program moved
// the part of the tree below it elsewhere meanwhile.
TEST(Walker, FindsAClosedFolderAgainWhenTheTreeBelowItWasMoved) {
  TempDir tmp;
  make_chain(tmp.str(), 100);
  std::string tenth = tmp.str();
  for (int i = 0; i < 10; ++i) tenth += "/d";
  Trace trace;
  WalkVisitor v = trace.visitor([&](const WalkEntry& e) {
    if (e.name == "leaf") {
      // The walk is at the bottom now. After the move, ".." of the tenth folder is the temporary
      // folder and no longer the ninth, so climbing by ".." alone would come out in the wrong
      // place.
      EXPECT_EQ(rename(tenth.c_str(), (tmp.str() + "/moved").c_str()), 0);
    }
    return WalkAnswer::Continue;
  });
  EXPECT_EQ(walk(tmp.str(), v).value(), WalkEnd::Done);
  EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(), [](const std::string& l) { return l[0] == '!'; }), 0);
  EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(), [](const std::string& l) { return l[0] == '-'; }), 100);
  EXPECT_EQ(trace.lines.back(), "-d");
  // The move left two trees: nine folders in the old place, and the rest below the tenth, which is
  // now called moved and is removed by itself at the end.
  remove_chain(tmp.str());
  remove_chain(tmp.str() + "/moved");
  rmdir((tmp.str() + "/moved").c_str());
}

TEST(Walker, ReportsOtherDevicesAndDescendsOnlyWhenAsked) {
  // /proc is a file system of its own below /.
  const auto only_proc = [](const WalkEntry& e) {
    // Keeps the walk of / small: at depth 0 everything but proc is skipped, and below proc only
    // its direct children are reported.
    if (e.depth == 0) return e.name == "proc" ? WalkAnswer::Continue : WalkAnswer::SkipSubtree;
    return e.depth == 1 ? WalkAnswer::SkipSubtree : WalkAnswer::Stop;
  };
  bool proc_other = false;
  int inside = 0;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    if (e.relative == "proc") proc_other = e.other_device;
    if (e.depth > 0) ++inside;
    return only_proc(e);
  };
  // Under the default options proc is reported with other_device set but not entered, although the
  // callback answers Continue for it.
  ASSERT_TRUE(walk("/", v));
  EXPECT_TRUE(proc_other);
  EXPECT_EQ(inside, 0);
  WalkOptions descend;
  descend.cross_devices = CrossDevices::Descend;
  ASSERT_TRUE(walk("/", v, descend));
  EXPECT_GT(inside, 0);
}

TEST(Walker, DescendMountsEntersMountedFileSystemsButNotTheKernelsOwn) {
  TempDir tmp;
  if (!enter_private_mount_namespace()) GTEST_SKIP() << "no private mount namespace here";
  const fs::path disk = tmp.mkdir("disk"), proc = tmp.mkdir("proc");
  ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, nullptr), 0);
  ASSERT_EQ(mount("proc", proc.c_str(), "proc", 0, nullptr), 0);
  // Written after the mount, so the file lies on the tmpfs and not in the folder that the mount
  // covers.
  tmp.write("disk/inside/file", "x");
  std::set<std::string> seen;
  WalkVisitor v;
  v.entry = [&](const WalkEntry& e) {
    seen.insert(e.relative);
    return e.depth < 1 ? WalkAnswer::Continue : WalkAnswer::SkipSubtree;
  };
  WalkOptions options;
  options.cross_devices = CrossDevices::DescendMounts;
  ASSERT_TRUE(walk(tmp.str(), v, options));
  // disk is entered and proc is only named. inside is reported at depth 1 and then skipped, so its
  // file is not in the set.
  EXPECT_EQ(seen, (std::set<std::string>{"disk", "disk/inside", "proc"}));
  seen.clear();
  ASSERT_TRUE(walk(proc.string(), v, options));
  EXPECT_TRUE(seen.contains("self")) << "a walk that starts inside one enters it";
  // Both mounts have to go before tmp does, since a folder cannot be removed while something is
  // mounted on it. MNT_DETACH works even if a mount is still busy.
  umount2(proc.c_str(), MNT_DETACH);
  umount2(disk.c_str(), MNT_DETACH);
}

TEST(Walker, ABindMountLoopIsReportedAndNotRecursed) {
  TempDir tmp;
  tmp.write("top/file", "x");
  // The bind mount makes loop show top itself, with the same device and inode number as a folder
  // the walk is already inside.
  const fs::path loop = tmp.mkdir("top/sub/loop");
  if (mount((tmp.path() / "top").c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts are not allowed here: " << std::strerror(errno);
  Trace trace;
  const auto end = walk(tmp.str(), trace.visitor());
  // Unmounted before the first assertion, because a failing ASSERT returns at once and would leave
  // the mount in place.
  umount2(loop.c_str(), MNT_DETACH);
  ASSERT_TRUE(end);
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"+top folder 0", "+top/file file 1", "+top/sub folder 1",
                                                    "+top/sub/loop folder 2", "!top/sub/loop loop", "-top/sub",
                                                    "-top"}));
}

// Run as an unprivileged user in a child, where a mode 000 folder really refuses.
TEST(Walker, AFolderItCannotOpenIsReportedByNameAndTheWalkGoesOn) {
  TempDir tmp;
  // Mode 0755 lets the child, which runs as another user, enter and list the temporary folder.
  fs::permissions(tmp.path(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
  tmp.write("closed/secret", "x");
  tmp.write("open/seen", "x");
  fs::permissions(tmp.path() / "open", fs::perms::all);
  fs::permissions(tmp.path() / "closed", fs::perms::none);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // The group has to change first: once setuid has given up root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Trace trace;
    const auto end = walk(tmp.str(), trace.visitor());
    std::string out = end ? "" : "failed";
    for (const auto& line : trace.lines) out += line + "\n";
    if (write(pipe_fds[1], out.data(), out.size()) < 0) _exit(3);
    // _exit ends the child without running destructors, so it does not clear away the tree the
    // parent still uses, nor carry on with the other tests.
    _exit(0);
  }
  // The parent must close its own writing end, or read would never report the end of the data and
  // the loop below would hang.
  close(pipe_fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Gives the owner access again, without which an ordinary user could not empty the folder.
  fs::permissions(tmp.path() / "closed", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A folder that cannot be opened gets its entry and an error but no leave, and its sibling is
  // still walked.
  EXPECT_EQ(got, "+closed folder 0\n!closed open\n+open folder 0\n+open/seen file 1\n-open\n");
  EXPECT_NE(walk_error_text({"closed", WalkFailure::Open, EACCES}).find("Permission denied"), std::string::npos);
}

}  // namespace
}  // namespace bl
