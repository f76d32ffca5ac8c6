#include "archive/archive.h"
#include "archive_fixture.h"

#include "core/format.h"

#include <gmock/gmock.h>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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
  std::vector<std::string> entry_names;
  for (const ZipItem& item : plan_zip({path("Docs"), path("plain.txt")})) entry_names.push_back(item.entry_name);
  std::sort(entry_names.begin() + 1, entry_names.end() - 1);  // walk order within a folder is the system's
  EXPECT_THAT(entry_names, ElementsAre("Docs/", "Docs/a.txt", "Docs/empty/", "Docs/sub/", "Docs/sub/b.txt", "plain.txt"));

  const std::string zip = path("out.zip");
  dir.write("out.zip", "an older file of that name");
  const auto messages = create({path("Docs"), path("plain.txt")}, zip);
  EXPECT_EQ(describe(messages.front()), "Planned 6 0");
  EXPECT_EQ(describe(messages.back()), "Finished 6 0");
  EXPECT_EQ(messages.size(), 8u);
  run_tool({"unzip", "-tq", zip});
  run_tool({"7zz", "t", "-bso0", zip});
  auto entries = read_back(zip);
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(entries, (std::vector<ReadBack>{{"Docs/", 040755, ""},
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

  // Over 4 GiB without the large-file option: refused, the others stored.
  const auto big = dir.write("big.bin", "");
  std::filesystem::resize_file(big, 5ull << 30);
  EXPECT_THAT(describe_with_texts(create({big.string(), path("ok.txt")}, path("b.zip"))),
              ElementsAre("Planned 2 0", "Error big.bin: i/o error: Large file option has not been set",
                          "Progress ok.txt 1/2", "Finished 1 1"));
  EXPECT_EQ(read_back(path("b.zip")).size(), 1u);

  // A read that fails once the entry has started: the incomplete archive is removed.
  const auto messages = create({path("ok.txt"), "/proc/self/mem"}, path("c.zip"));
  EXPECT_THAT(describe_with_texts(messages),
              ElementsAre("Planned 2 0", "Progress ok.txt 1/2", "Error mem: i/o error: Input/output error (os error 5)",
                          "Finished 1 1"));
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

}  // namespace
}  // namespace bl::test
