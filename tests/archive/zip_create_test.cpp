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
                                      const OnMessage& on = {}) {
    return run_worker(
        [&](auto progress, auto control) {
          zip_create_worker(std::move(progress), std::move(control), targets, archive, ENTRY_TIME);
        },
        on);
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

TEST_F(ZipCreation, CancelAfterThreeItemsLeavesAValidArchive) {
  dir.write("1", "1");
  dir.write("2", "2");
  const Gate gate(path("3"));
  dir.write("4", "4");
  auto cancel_then_feed = [&, seen = 0](const ProgressMessage& m, const Sender<JobControl>& control) mutable {
    if (!std::holds_alternative<ProgressMessage::Progress>(m.value) || ++seen != 2) return;
    gate.feed("3", [&] { control.send(JobControl{JobControl::Cancel{}}); });
  };
  EXPECT_THAT(describe_all(create({path("1"), path("2"), path("3"), path("4")}, path("c.zip"), cancel_then_feed)),
              ElementsAre("Planned 4 0", "Progress 1 1/4", "Progress 2 2/4", "Progress 3 3/4", "Cancelled"));
  run_tool({"unzip", "-tq", path("c.zip")});
  EXPECT_THAT(read_back(path("c.zip")),
              ElementsAre(ReadBack{"1", 0100644, "1"}, ReadBack{"2", 0100644, "2"}, ReadBack{"3", 0100644, "3"}));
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
