#include "archive/archive.h"
#include "archive_fixture.h"

#include "core/format.h"
#include "support/exfat_mount.h"

#include <sys/mount.h>
#include <cstring>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include <gmock/gmock.h>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

constexpr std::time_t ENTRY_TIME = 1718459130;

struct ZipCreation : ArchiveTest {
  std::vector<ProgressMessage> create(std::vector<std::string> targets, const std::string& archive,
                                      const OnMessage& on = {}, std::vector<JobControl> before = {}) {
    return run_worker(
        [&](auto progress, auto control) {
          zip_create_worker(std::move(progress), std::move(control), targets, archive, ENTRY_TIME);
        },
        on, std::move(before));
  }
};

struct ReadBack {
  std::string name;
  mode_t mode;
  std::string data;
  bool operator==(const ReadBack&) const = default;
};

// Every entry as libarchive reads it back, with its mode and data; the times must all be ENTRY_TIME.
std::vector<ReadBack> read_back(const std::string& zip) {
  std::vector<ReadBack> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  archive_read_support_format_zip_streamable(a);  // for a zip without entries
  EXPECT_EQ(archive_read_open_filename(a, zip.c_str(), 65536), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string data;
    char buffer[4096];
    for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;) data.append(buffer, n);
    if (archive_entry_filetype(entry) == AE_IFLNK) data = archive_entry_symlink(entry);
    EXPECT_EQ(archive_entry_mtime(entry), ENTRY_TIME) << archive_entry_pathname(entry);
    out.push_back({archive_entry_pathname_utf8(entry), archive_entry_mode(entry), data});
  }
  archive_read_free(a);
  return out;
}

TEST(ZipName, ProposedNames) {
  struct Case {
    std::vector<std::string> targets;
    const char* name;
  };
  const Case cases[] = {
      {{"/p/photo.jpg"}, "photo.zip"},         {{"/p/My Folder"}, "My Folder.zip"},
      {{"/p/.config"}, ".config.zip"},         {{"/p/archive.tar.gz"}, "archive.tar.zip"},
      {{"/p/a", "/p/b"}, "archive.zip"},       {{"/"}, "archive.zip"},
      {{"/p/caf\xc3\xa9.txt"}, "caf\xc3\xa9.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(proposed_zip_name(c.targets), c.name) << c.targets.front();
  // The selected photos.zip itself, and a photos (2).zip beside it, are never proposed.
  const auto taken = [](const std::string& name) { return name == "photos.zip" || name == "photos (2).zip"; };
  EXPECT_EQ(proposed_zip_name({"/p/photos.zip"}, taken), "photos (3).zip");
  UI_LANG = 1;
  EXPECT_EQ(compress_label("/p/x.zip"), "Compress to /p/x.zip");
}

// The Docs tree: each folder before its contents, modes and times as written, and the
// result passes the reference tools' own tests.
TEST_F(ZipCreation, DocsTreeWithModesAndTimes) {
  dir.write("Docs/a.txt", "alpha");
  dir.write("Docs/sub/b.txt", std::string(50000, 'b'));
  dir.mkdir("Docs/empty");
  dir.write("plain.txt", "plain");
  const std::string zip = path("out.zip");
  dir.write("out.zip", "an older file of that name");
  const auto messages = create({path("Docs"), path("plain.txt")}, zip);
  EXPECT_EQ(describe(messages.front()), "Planned 6 0");
  EXPECT_EQ(describe(messages.back()), "Finished 6 0");
  EXPECT_EQ(messages.size(), 8u);
  run_tool({"unzip", "-tq", zip});
  run_tool({"7zz", "t", "-bso0", zip});
  // Each folder before its contents, a folder's entries in the order of their names.
  EXPECT_EQ(read_back(zip), (std::vector<ReadBack>{{"Docs/", 040755, ""},
                                            {"Docs/a.txt", 0100644, "alpha"},
                                            {"Docs/empty/", 040755, ""},
                                            {"Docs/sub/", 040755, ""},
                                            {"Docs/sub/b.txt", 0100644, std::string(50000, 'b')},
                                            {"plain.txt", 0100644, "plain"}}));
}

// The archive written inside a folder being compressed is not stored in itself.
TEST_F(ZipCreation, SkipsTheArchiveItWrites) {
  dir.write("Docs/a.txt", "a");
  dir.write("Docs/Docs.zip", "an earlier archive");
  EXPECT_THAT(describe_all(create({path("Docs")}, path("Docs/Docs.zip"))),
              ElementsAre("Planned 2 0", "Progress Docs 1/2", "Progress a.txt 2/2", "Finished 2 0"));
  run_tool({"unzip", "-tq", path("Docs/Docs.zip")});
}

TEST_F(ZipCreation, SourceFailures) {
  dir.write("ok.txt", "ok");
  // Not opened: no empty entry of its name.
  EXPECT_THAT(describe_with_texts(create({path("gone.txt"), path("ok.txt")}, path("a.zip"))),
              ElementsAre("Planned 2 0", "Error gone.txt: i/o error: No such file or directory (os error 2)",
                          "Progress ok.txt 1/2", "Finished 1 1"));
  EXPECT_THAT(read_back(path("a.zip")), ElementsAre(ReadBack{"ok.txt", 0100644, "ok"}));

  // A read that fails once the entry has started: no incomplete archive is named, and no item
  // counts as stored.
  const auto messages = create({path("ok.txt"), "/proc/self/mem"}, path("c.zip"));
  EXPECT_THAT(describe_with_texts(messages),
              ElementsAre("Planned 2 0", "Progress ok.txt 1/2",
                          "Error c.zip: The archive was not written: /proc/self/mem: i/o error: Input/output error (os "
                          "error 5)",
                          "Finished 0 1"));
  EXPECT_FALSE(std::filesystem::exists(path("c.zip")));

  EXPECT_THAT(describe_all(create({path("ok.txt")}, path("missing/d.zip"))),
              ElementsAre("Planned 1 0", "Error d.zip", "Finished 0 1"));
  EXPECT_THAT(describe_all(create({"/"}, path("root.zip"))), ElementsAre("Planned 0 0", "Finished 0 0"));
  EXPECT_TRUE(read_back(path("root.zip")).empty());
}

// Links inside a selected folder are stored as links, as zip -y does, never followed: a link to
// a folder, to ".." or to a device costs nothing, and nothing else of the archive is lost.
TEST_F(ZipCreation, LinksInsideFoldersAreStoredAsLinks) {
  dir.write("Proj/a.txt", "alpha");
  dir.write("Proj/real/b.txt", "bravo");
  std::filesystem::create_directory_symlink("real", path("Proj/lib"));
  std::filesystem::create_directory_symlink("..", path("Proj/up"));
  std::filesystem::create_symlink("/dev/zero", path("Proj/zero"));
  const std::string zip = path("p.zip");
  EXPECT_EQ(describe(create({path("Proj")}, zip).back()), "Finished 7 0");
  run_tool({"unzip", "-tq", zip});
  auto entries = read_back(zip);
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(entries, (std::vector<ReadBack>{{"Proj/", 040755, ""},
                                            {"Proj/a.txt", 0100644, "alpha"},
                                            {"Proj/lib", 0120777, "real"},
                                            {"Proj/real/", 040755, ""},
                                            {"Proj/real/b.txt", 0100644, "bravo"},
                                            {"Proj/up", 0120777, ".."},
                                            {"Proj/zero", 0120777, "/dev/zero"}}));
}

// A FIFO or a device costs its own item only, without ever being opened in a way that blocks.
TEST_F(ZipCreation, SpecialFilesCostOneErrorEach) {
  dir.write("Proj/a.txt", "alpha");
  ASSERT_EQ(mkfifo(path("Proj/pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(path("pipe2").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", path("zero"));
  dir.write("ok.txt", "ok");
  const auto messages = describe_with_texts(create({path("Proj"), path("pipe2"), path("zero"), path("ok.txt")}, path("s.zip")));
  EXPECT_THAT(messages, testing::UnorderedElementsAre(
                            "Planned 6 0", "Progress Proj 1/6", "Progress a.txt 2/6", "Error pipe: Not a regular file",
                            "Error pipe2: Not a regular file", "Error zero: Not a regular file", "Progress ok.txt 3/6",
                            "Finished 3 3"));
  EXPECT_EQ(messages.back(), "Finished 3 3");
  run_tool({"unzip", "-tq", path("s.zip")});
}

// A cancel is seen inside a large file; the entry it cuts short would pass for the whole file,
// so the incomplete archive goes. Between items it leaves a valid archive.
TEST_F(ZipCreation, CancelInsideAFileAndBetweenItems) {
  dir.write("1", "1");
  std::filesystem::resize_file(dir.write("big", ""), 3ull << 30);
  auto cancel_at_first = [seen = false](const ProgressMessage& m, const Sender<JobControl>& control) mutable {
    if (seen || !std::holds_alternative<ProgressMessage::Progress>(m.value)) return;
    seen = true;
    control.send(JobControl{JobControl::Cancel{}});
  };
  EXPECT_THAT(describe_all(create({path("1"), path("big")}, path("c.zip"), cancel_at_first)),
              ElementsAre("Planned 2 0", "Progress 1 1/2", "Cancelled"));
  // Seen inside the big file the archive goes; seen just before it (a slow worker) it holds "1".
  if (std::filesystem::exists(path("c.zip"))) {
    EXPECT_THAT(read_back(path("c.zip")), ElementsAre(ReadBack{"1", 0100644, "1"}));
  }

  EXPECT_THAT(describe_all(create({path("1")}, path("d.zip"), {}, {JobControl{JobControl::Cancel{}}})),
              ElementsAre("Planned 1 0", "Cancelled"));
  EXPECT_EQ(read_archive_directory(path("d.zip")).value().size(), 0u);
}

// A DOS time is local: the same instant reads back whatever the zone, through the
// extended stamp with it and through the DOS fields without it.
TEST_F(ZipCreation, EntryTimesAreLocalDosWithTheExtendedStamp) {
  dir.write("t.txt", "t");
  ScopedEnv tz("TZ", "Asia/Tokyo");
  tzset();
  create({path("t.txt")}, path("t.zip"));
  const ProcessResult listed = run_tool({"unzip", "-l", path("t.zip")}, {"TZ=Asia/Tokyo"});
  EXPECT_THAT(listed.out, HasSubstr("2024-06-15 22:45"));
  EXPECT_EQ(read_archive_directory(path("t.zip")).value().at(0).modified, filetime_from_unix(ENTRY_TIME, 0));
  tzset();
}


// Every name of the central directory as its bytes, with whether it carries the UTF-8 flag.
std::vector<std::pair<std::string, bool>> central_names(const std::string& zip) {
  const std::string bytes = read_file(zip);
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t at = u32(end + 16), n = u16(end + 10); n-- > 0;) {
    const unsigned name_size = u16(at + 28);
    out.emplace_back(bytes.substr(at + 46, name_size), (u16(at + 8) & 0x800) != 0);
    at += 46 + name_size + u16(at + 30) + u16(at + 32);
  }
  return out;
}

// Names that are not UTF-8 and names holding "\" are bytes like any other on this system:
// each is stored as it is, flagged UTF-8 only when it is, so no two names become one.
TEST_F(ZipCreation, NamesAreStoredAsTheirBytes) {
  for (const char* name : {"bad\xff.txt", "bad\xfe.txt", "back\\slash.txt", "caf\xc3\xa9.txt"})
    dir.write(std::string("N/") + name, name);
  EXPECT_EQ(describe(create({path("N")}, path("n.zip")).back()), "Finished 5 0");
  EXPECT_EQ(central_names(path("n.zip")), (std::vector<std::pair<std::string, bool>>{{"N/", false},
                                                                                   {"N/back\\slash.txt", false},
                                                                                   {"N/bad\xfe.txt", false},
                                                                                   {"N/bad\xff.txt", false},
                                                                                   {"N/caf\xc3\xa9.txt", true}}));
  run_tool({"unzip", "-tq", path("n.zip")});
}

// What the program writes it reads back under the same names: made on Unix, a name keeps its
// bytes and its "\\", in the listing, one entry's read, a selected extraction and a whole one.
TEST_F(ZipCreation, OddNamesComeBackAsTheyWereStored) {
  const std::vector<std::string> files{"back\\slash.txt", "M\xfcller.txt", "bad\xff.txt", "dir\\with\\bs/in.txt",
                                       "caf\xc3\xa9.txt"};
  for (const std::string& name : files) dir.write("src/" + name, name);
  std::vector<std::string> targets;
  for (const char* top : {"back\\slash.txt", "M\xfcller.txt", "bad\xff.txt", "dir\\with\\bs", "caf\xc3\xa9.txt"})
    targets.push_back(path(std::string("src/") + top));
  ASSERT_EQ(describe(create(targets, path("odd.zip")).back()), "Finished 6 0");

  auto entries = read_archive_directory(path("odd.zip"));
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < entries->size(); ++i) listed.push_back(entries->at(i).name);
  EXPECT_EQ(listed, (Lines{"back\\slash.txt", "M\xfcller.txt", "bad\xff.txt", "dir\\with\\bs", "dir\\with\\bs/in.txt",
                           "caf\xc3\xa9.txt"}));
  for (const std::string& name : files) EXPECT_EQ(extracted(path("odd.zip"), name).value(), name);

  run_worker([&](auto progress, auto control) {
    extract_archive_worker(std::move(progress), std::move(control), path("odd.zip"), path("whole"));
  });
  std::vector<ExtractItem> items;
  for (const std::string& name : files) items.push_back({name, path("chosen/" + name), false});
  run_worker([&](auto progress, auto control) {
    extract_selected_worker(std::move(progress), std::move(control), {path("odd.zip"), path("chosen"), items});
  });
  for (const char* out : {"whole/", "chosen/"})
    for (const std::string& name : files) EXPECT_EQ(read_file(path(out + name)), name) << out << name;
}

// The user's archive is never one of its own sources, by its path or by another name of it.
TEST_F(ZipCreation, TheArchiveIsNeverOneOfItsSources) {
  dir.write("photos.zip", "the user's photos");
  std::filesystem::create_hard_link(path("photos.zip"), path("alias.zip"));
  for (const char* source : {"photos.zip", "alias.zip"}) {
    EXPECT_THAT(describe_with_texts(create({path(source)}, path("photos.zip"))),
                ElementsAre("Planned 0 0",
                            "Error photos.zip: The archive is one of the items to compress: choose another name.",
                            "Finished 0 1"))
        << source;
    EXPECT_EQ(read_file(path("photos.zip")), "the user's photos");
  }
}

// An archive of the chosen name stays as it was until the new one is whole: while the job
// runs, after a failure and after a cancel. Nothing else is ever left beside it.
TEST_F(ZipCreation, AnEarlierArchiveStaysUntilTheNewOneIsWhole) {
  dir.write("Docs/a.txt", "alpha");
  dir.write("ok.txt", "ok");
  std::filesystem::resize_file(dir.write("big", ""), 1ull << 30);
  const std::string earlier = "PK the earlier archive";
  const std::string zip = path("out/Docs.zip");
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    bool cancel_at_first_progress;
    std::vector<JobControl> before;
    const char* last;
  };
  const Case cases[] = {
      {"whole", {path("Docs"), path("ok.txt")}, false, {}, "Finished 3 0"},
      {"a source failing part way", {path("ok.txt"), "/proc/self/mem"}, false, {}, "Finished 0 1"},
      {"cancelled before any item", {path("ok.txt")}, false, {JobControl{JobControl::Cancel{}}}, "Cancelled"},
      {"cancelled in or before a large file", {path("ok.txt"), path("big")}, true, {}, "Cancelled"},
  };
  for (const Case& c : cases) {
    dir.write("out/Docs.zip", earlier);
    bool cancelled = false;
    const auto messages = create(c.targets, zip, [&](const ProgressMessage& m, const Sender<JobControl>& control) {
      const auto* progress = std::get_if<ProgressMessage::Progress>(&m.value);
      if (progress == nullptr) return;
      // Only a job held by its large file is surely still running when the test reads one of
      // its messages: a small one may have named its archive before its first is read.
      if (c.cancel_at_first_progress && progress->files_done < progress->files_total) {
        EXPECT_EQ(read_file(zip), earlier) << c.what;
        EXPECT_EQ(tree(path("out")), Lines{"Docs.zip"}) << c.what;
      }
      if (c.cancel_at_first_progress && !std::exchange(cancelled, true)) control.send(JobControl{JobControl::Cancel{}});
    }, c.before);
    EXPECT_EQ(describe(messages.back()), c.last) << c.what;
    EXPECT_EQ(tree(path("out")), Lines{"Docs.zip"}) << c.what;
    if (std::string(c.what) == "whole") {
      EXPECT_EQ(read_back(zip).size(), 3u);
      run_tool({"unzip", "-tq", zip});
    } else {
      EXPECT_EQ(read_file(zip), earlier) << c.what;
    }
  }
}

// A disk that fills up keeps the earlier archive and gives back all the space the job took.
TEST_F(ZipCreation, AFullDiskKeepsTheEarlierArchive) {
  if (!enter_private_mount_namespace()) GTEST_SKIP() << "no private mount namespace here";
  dir.mkdir("small");
  ASSERT_EQ(::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=512k"), 0) << std::strerror(errno);
  std::string noise(2 << 20, '\0');
  std::uint32_t state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  dir.write("noise.bin", noise);
  dir.write("a.txt", "a");
  dir.write("c.txt", "c");
  dir.write("small/Docs.zip", "PK the earlier archive");
  struct statvfs before {};
  ::statvfs(path("small").c_str(), &before);
  // The disk's error is the archive's, not the source's, and no item counts as stored.
  const auto messages =
      describe_with_texts(create({path("a.txt"), path("noise.bin"), path("c.txt")}, path("small/Docs.zip")));
  EXPECT_THAT(messages, ElementsAre("Planned 3 0", "Progress a.txt 1/3",
                                    AllOf(StartsWith("Error Docs.zip: The archive was not written: "),
                                          HasSubstr("No space left on device")),
                                    "Finished 0 1"));
  EXPECT_EQ(tree(path("small")), Lines{"Docs.zip"});
  EXPECT_EQ(read_file(path("small/Docs.zip")), "PK the earlier archive");
  struct statvfs after {};
  ::statvfs(path("small").c_str(), &after);
  EXPECT_EQ(after.f_bfree, before.f_bfree);
  ::umount2(path("small").c_str(), MNT_DETACH);
}

// Run as an ordinary user, a folder of another owner cannot be read: it costs its own item, and
// the folders before and after it are stored.
TEST_F(ZipCreation, AFolderThatCannotBeReadCostsItselfOnly) {
  dir.write("docs/a_first/1.txt", "1");
  dir.write("docs/b_private/secret.txt", "s");
  dir.write("docs/c_last/3.txt", "3");
  dir.mkdir("out");
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(path("out"), std::filesystem::perms::all);
  std::filesystem::permissions(path("docs/b_private"), std::filesystem::perms::owner_all);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto [progress, received] = channel<ProgressMessage>();
    auto [control_tx, control] = channel<JobControl>();
    zip_create_worker(std::move(progress), std::move(control), {path("docs")}, path("out/docs.zip"), ENTRY_TIME);
    std::vector<ProgressMessage> messages;
    for (auto got = received.recv(); got.has_value(); got = received.recv()) messages.push_back(std::move(*got.value));
    std::string out;
    for (const std::string& line : describe_with_texts(messages)) out += line + "\n";
    if (write(pipe_fds[1], out.data(), out.size()) < 0) _exit(3);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_THAT(got, HasSubstr("Error b_private: cannot be opened: Permission denied\n"));
  EXPECT_THAT(got, testing::EndsWith("Finished 6 1\n"));
  std::vector<std::string> names;
  for (const ReadBack& entry : read_back(path("out/docs.zip"))) names.push_back(entry.name);
  EXPECT_THAT(names, ElementsAre("docs/", "docs/a_first/", "docs/a_first/1.txt", "docs/b_private/", "docs/c_last/",
                                 "docs/c_last/3.txt"));
}

// A tree deeper than a path can name is walked through descriptors, each name built once.
TEST_F(ZipCreation, ATreeDeeperThanAPathCanNameIsStoredWhole) {
  constexpr int LEVELS = 600;  // 6,600 bytes of names, past PATH_MAX
  dir.mkdir("deep");
  int folder = ::open(path("deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 0; level < LEVELS; ++level) {
    ASSERT_EQ(::mkdirat(folder, "0123456789", 0755), 0);
    const int next = ::openat(folder, "0123456789", O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  const int file = ::openat(folder, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "deep", 4), 4);
  ::close(file);
  ::close(folder);
  EXPECT_EQ(describe(create({path("deep")}, path("deep.zip")).back()), "Finished " + std::to_string(LEVELS + 2) + " 0");
  const auto entries = read_back(path("deep.zip"));
  ASSERT_EQ(entries.size(), LEVELS + 2u);
  EXPECT_EQ(entries.back().name.size(), 5 + 11 * LEVELS + 10u);
  EXPECT_EQ(entries.back().data, "deep");
}

// A name past the 65,535 bytes a ZIP header can say is an error of its item, a folder's final "/"
// counted; the rest of the tree is stored.
TEST_F(ZipCreation, ANameTooLongForZipCostsItsItemOnly) {
  constexpr int LEVELS = 256;  // "deep/" and 256 levels of 255 bytes: 65,285
  const std::string level(254, 'x');
  dir.mkdir("deep");
  int folder = ::open(path("deep").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < LEVELS; ++i) {
    ASSERT_EQ(::mkdirat(folder, level.c_str(), 0755), 0);
    const int next = ::openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
  }
  const auto put = [](int in, const std::string& name) {
    const int file = ::openat(in, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "data", 4), 4);
    ::close(file);
  };
  put(folder, std::string(250, 'a'));  // 65,535 bytes
  put(folder, std::string(251, 'b'));  // 65,536
  const std::string longer_folder(250, 'c');  // 65,536 with its "/"
  ASSERT_EQ(::mkdirat(folder, longer_folder.c_str(), 0755), 0);
  const int longer = ::openat(folder, longer_folder.c_str(), O_RDONLY | O_DIRECTORY);
  put(longer, "f");
  ::close(longer);
  ::close(folder);
  std::string inside = path("deep");
  for (int i = 0; i < LEVELS; ++i) inside += "/" + level;

  std::vector<std::string> errors;
  const auto messages = create({path("deep")}, path("deep.zip"));
  for (const ProgressMessage& m : messages)
    if (const auto* error = std::get_if<ProgressMessage::Error>(&m.value))
      errors.push_back(error->path.substr(inside.size()) + ": " + error->message);
  const std::string too_long = ": Name too long for a ZIP archive (ignored).";
  EXPECT_THAT(errors, ElementsAre("/" + std::string(251, 'b') + too_long, "/" + longer_folder + too_long,
                                  "/" + longer_folder + "/f" + too_long));
  EXPECT_EQ(describe(messages.back()), "Finished " + std::to_string(LEVELS + 2) + " 3");
  const auto entries = read_back(path("deep.zip"));
  ASSERT_EQ(entries.size(), LEVELS + 2u);
  EXPECT_EQ(entries.back().name.size(), 65535u);
  EXPECT_EQ(entries.back().data, "data");
}

// A file past 4 GiB is stored with the ZIP64 fields and reads back at its size.
TEST_F(ZipCreation, FilesPast4GiBAreStored) {
  constexpr std::uint64_t SIZE = (4ull << 30) + 4096;
  std::filesystem::resize_file(dir.write("big.bin", ""), SIZE);
  dir.write("ok.txt", "ok");
  EXPECT_THAT(describe_all(create({path("big.bin"), path("ok.txt")}, path("z.zip"))),
              ElementsAre("Planned 2 0", "Progress big.bin 1/2", "Progress ok.txt 2/2", "Finished 2 0"));
  const auto entries = read_archive_directory(path("z.zip"));
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(entries->at(0).size, SIZE);
  EXPECT_THAT(run_tool({"unzip", "-l", path("z.zip")}).out, HasSubstr(std::to_string(SIZE)));
}

}  // namespace
}  // namespace bl::test
