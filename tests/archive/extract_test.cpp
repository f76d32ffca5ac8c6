/*
 * Runs the extraction workers end to end on archives built in a temporary directory, then checks
 * two things: the stream of messages they sent and the tree of files they left. One group passes
 * chosen items to the selected worker, another passes an archive and a destination to the
 * whole-archive worker, usually for both zip and 7z. The name guards are also called directly,
 * with a table of stored names and lists of components. Tests about escaping names place files or
 * folders outside the destination and check that they stay as they were. Several archives come
 * from the zip and 7zz command line tools, which must be installed.
 */
#include "archive/archive.h"
#include "archive/internal.h"
#include "archive_fixture.h"
#include "pane/pane.h"
#include "pane/pane_actions.h"
#include "support/failing_disk.h"

#include <fmt/ranges.h>

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <map>
#include <set>

#include <chrono>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// Wraps the two workers so that a test gets all their messages back as one vector. The `on` hook
// is handed messages together with a sender for controls, which is how a test cancels or resumes
// in mid-run; `before` holds controls given ahead of the run, such as a Pause.
struct Extraction : ArchiveTest {
  std::string out() const { return path("out"); }

  std::vector<ProgressMessage> selected(const std::string& archive, std::vector<ExtractItem> items,
                                        const OnMessage& on = {}, std::vector<JobControl> before = {}) {
    // The lambda holds this local request by reference, so run_worker has to be done with the
    // worker before it returns.
    ExtractRequest request{archive, out(), std::move(items)};
    return run_worker(
        [&](auto progress, auto control) { extract_selected_worker(std::move(progress), std::move(control), request); },
        on, std::move(before));
  }
  // Unlike selected(), this takes the destination as an argument, so one test can extract side by
  // side into several folders or into a path that contains "..".
  std::vector<ProgressMessage> whole(const std::string& archive, const std::string& destination,
                                     const OnMessage& on = {}, std::vector<JobControl> before = {}) {
    return run_worker(
        [&](auto progress, auto control) {
          extract_archive_worker(std::move(progress), std::move(control), archive, destination);
        },
        on, std::move(before));
  }
  // `name` is looked up in the archive and `relative` is where the data goes, so the two may
  // differ. The size is not set here, which is why most plans below end in 0 bytes.
  ExtractItem file(const std::string& name, const std::string& relative) const {
    return {name, out() + "/" + relative, false};
  }
  // One string serves as both the name in the archive and the folder below out().
  ExtractItem folder(const std::string& relative) const { return {relative, out() + "/" + relative, true}; }
};

// After the first file: a Cancel while the worker writes the second, large one.
OnMessage cancel_at_first_file() {
  // The flag lives inside the closure, so each call to this function gives a fresh hook that sends
  // one Cancel, and the zip and 7z runs do not share state.
  return [seen = false](const ProgressMessage& m, const Sender<JobControl>& control) mutable {
    if (seen || !std::holds_alternative<ProgressMessage::Progress>(m.value)) return;
    seen = true;
    control.send(JobControl{JobControl::Cancel{}});
  };
}

// Three entries, the second far larger than the time a Cancel takes to arrive.
const std::vector<FixtureEntry>& cancel_entries() {
  // The second entry is 64 << 20 = 67108864 bytes. Making it much smaller could let the worker
  // finish it before the Cancel arrives, and the expected messages would then change. The list is
  // static, so the large string is built once for all the cancel tests.
  static const std::vector<FixtureEntry> entries{{"1", "1"}, {"2", std::string(64 << 20, '2')}, {"3", "3"}};
  return entries;
}

// ---- selected entries ----

TEST_F(Extraction, OneSelectedFile) {
  write_with_libarchive(dir.path() / "a.zip", {{"docs/a.txt", "alpha"}});
  // The older file is longer than "alpha", so a write that failed to drop the old tail would show
  // in the content check below.
  dir.write("out/a.txt", "an older, longer content");
  ExtractItem item = file("docs/a.txt", "a.txt");
  item.size = 5;
  const auto messages = selected(path("a.zip"), {item});
  EXPECT_THAT(describe_all(messages), ElementsAre("Planned 1 5", "Progress a.txt 1/1", "Finished 1 0"));
  // The progress counts the listed sizes, never the files as bytes.
  const auto& progress = std::get<ProgressMessage::Progress>(messages[1].value);
  EXPECT_EQ(progress.bytes_done, 5u);
  EXPECT_EQ(progress.bytes_total, 5u);
  EXPECT_EQ(read_file(out() + "/a.txt"), "alpha");
}

// A folder named only inside entry names, an escaping item, a duplicate, a missing entry.
TEST_F(Extraction, SelectedFolderEscapesAndDuplicates) {
  write_with_libarchive(dir.path() / "s.zip", {{"a/x.txt", "x"}, {"a/sub/y.txt", "y"}, {"b.txt", "b"}});
  // From out/, the target a/x/../../../sentinel/evil.txt climbs to the folder above out/ and then
  // into sentinel/, so a write that followed it would land here.
  dir.mkdir("sentinel");
  // Eight items give a plan of 6, because the two folders are not counted. b.txt is asked for
  // twice and the later target wins: first.txt is not written and gets no message. That leaves x,
  // y and b done, evil.txt and gone.txt failed, so the end is "Finished 3 2" and not a sum of 6.
  const auto messages = selected(path("s.zip"), {folder("a"),
                                                 file("a/x.txt", "a/x.txt"),
                                                 folder("a/sub"),
                                                 file("a/sub/y.txt", "a/sub/y.txt"),
                                                 file("a/x/../../evil.txt", "a/x/../../../sentinel/evil.txt"),
                                                 file("b.txt", "first.txt"),
                                                 file("b.txt", "b.txt"),
                                                 file("gone.txt", "gone.txt")});
  EXPECT_THAT(describe_with_texts(messages),
              ElementsAre("Planned 6 0", "Error evil.txt: Unsafe entry path (ignored).", "Progress x.txt 1/6",
                          "Progress y.txt 2/6", "Progress b.txt 3/6",
                          "Error gone.txt: specified file not found in archive", "Finished 3 2"));
  EXPECT_THAT(tree(out()), ElementsAre("a/", "a/sub/", "a/sub/y.txt", "a/x.txt", "b.txt"));
  EXPECT_TRUE(tree(path("sentinel")).empty());
}

// A link already in the destination cannot carry a write outside it.
TEST_F(Extraction, PlantedLinkInTheDestinationIsNotFollowed) {
  write_with_libarchive(dir.path() / "l.zip", {{"a/x", "x"}, {"b", "b"}});
  write_with_libarchive(dir.path() / "l.7z", {{"a/x", "x"}}, true);
  dir.mkdir("outside");
  dir.mkdir("out");
  // out/a now leads to outside/, so creating a/x by plain path lookup would write outside/x.
  std::filesystem::create_directory_symlink(path("outside"), out() + "/a");
  EXPECT_THAT(describe_all(selected(path("l.zip"), {file("a/x", "a/x"), file("b", "b")})),
              ElementsAre("Planned 2 0", "Error x", "Progress b 1/2", "Finished 1 1"));
  EXPECT_THAT(describe_all(whole(path("l.zip"), out())),
              ElementsAre("Planned 2 0", "Error x", "Progress b 1/2", "Finished 1 1"));
  // A whole 7z run plans 0 entries where a zip plans its count, so 7z progress is numbered against
  // 0, as in "Progress a.txt 1/0" further down.
  EXPECT_THAT(describe_all(whole(path("l.7z"), out())), ElementsAre("Planned 0 0", "Error x", "Finished 0 1"));
  EXPECT_TRUE(tree(path("outside")).empty());
}

// Covers selected items whose stored name is unusual or whose data cannot be read. An item is
// matched by the name given in it, while its own destination decides where the file goes.
TEST_F(Extraction, StoredNamesEncryptedAndDamagedEntries) {
  write_with_libarchive(dir.path() / "odd.zip", {{"/top.txt", "top"}});
  // On Linux the backslash is an ordinary character, so this makes one file called d\f.txt in
  // src/. The item asks for it by that name and sends it to d/f.txt.
  dir.write("src/d\\f.txt", "seven");
  run_tool({"7zz", "a", "-bd", "-bso0", path("bs.7z"), "d\\f.txt"}, {}, path("src"));
  EXPECT_THAT(describe_all(selected(path("odd.zip"), {file("/top.txt", "top.txt")})),
              ElementsAre("Planned 1 0", "Progress top.txt 1/1", "Finished 1 0"));
  EXPECT_THAT(describe_all(selected(path("bs.7z"), {folder("d"), file("d\\f.txt", "d/f.txt")})),
              ElementsAre("Planned 1 0", "Progress f.txt 1/1", "Finished 1 0"));
  EXPECT_EQ(read_file(out() + "/d/f.txt"), "seven");

  dir.write("src/plain.txt", "plain");
  dir.write("src/secret.txt", "secret");
  // The password option applies to a whole zip run, so a second run adds the encrypted entry to
  // the archive the first one made. This also puts plain.txt ahead of secret.txt.
  run_tool({"zip", "-q", path("mixed.zip"), "plain.txt"}, {}, path("src"));
  run_tool({"zip", "-q", "-P", "pw", path("mixed.zip"), "secret.txt"}, {}, path("src"));
  dir.write("src/data.txt", "damaged data");
  // -0 stores the data without compression, so the text "damaged data" stands in the zip as it is
  // and can be found and altered there. The stored checksum then no longer matches.
  run_tool({"zip", "-q", "-0", path("crc.zip"), "data.txt"}, {}, path("src"));
  corrupt(dir.path() / "crc.zip", "damaged data");
  // The secret is asked for first, yet p.txt is reported first: the messages follow the order of
  // the archive, not of the items. One failed entry does not keep the other from being written.
  EXPECT_THAT(describe_with_texts(selected(path("mixed.zip"), {file("secret.txt", "s.txt"), file("plain.txt", "p.txt")})),
              ElementsAre("Planned 2 0", "Progress p.txt 1/2",
                          "Error s.txt: unsupported Zip archive: Password required to decrypt file", "Finished 1 1"));
  EXPECT_FALSE(std::filesystem::exists(out() + "/s.txt"));
  // A damaged entry never reaches its name: what was there stays, and no hidden copy is left.
  dir.write("out/c.txt", "the older content");
  EXPECT_THAT(describe_with_texts(selected(path("crc.zip"), {file("data.txt", "c.txt")})),
              ElementsAre("Planned 1 0", "Error c.txt: Invalid checksum", "Finished 0 1"));
  EXPECT_EQ(read_file(out() + "/c.txt"), "the older content");
  EXPECT_THAT(describe_with_texts(whole(path("crc.zip"), path("w"))),
              ElementsAre("Planned 1 0", "Error data.txt: Invalid checksum", "Finished 0 1"));
  EXPECT_TRUE(tree(path("w")).empty());
}

// A zip bomb on a small disk: the file that does not fit is removed and the disk is free again.
TEST_F(Extraction, AFileThatFailsIsRemovedNotLeftCutShort) {
  // 8 << 20 is 8388608 bytes, four times the 2 MiB disk mounted below. Zeros compress to very
  // little, and the archives themselves lie outside the mount.
  const std::vector<FixtureEntry> entries{{"small.txt", "s"}, {"zeros.bin", std::string(8 << 20, '\0')}};
  write_with_libarchive(dir.path() / "bomb.zip", entries);
  write_with_libarchive(dir.path() / "bomb.7z", entries, true);
  dir.mkdir("out");
  // Mounting needs the rights to do so; without them the test fails here instead of filling the
  // real disk.
  ASSERT_EQ(run_process({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", out()}).exit_code, 0);
  // Unmounts however the test body ends, including an ASSERT that returns early. As a local it is
  // destroyed before the fixture, so the mount is gone by the time the temporary directory is
  // cleaned up.
  struct Unmount {
    std::string at;
    ~Unmount() { run_process({"/usr/bin/umount", at}); }
  } unmount{out()};
  const std::string full = "Error zeros.bin: No space left on device (os error 28)";
  for (const std::string archive : {"bomb.zip", "bomb.7z"}) {
    const std::string destination = out() + "/" + archive + ".whole";
    // The zip plans 2 entries and the 7z plans 0, so the full message lists differ; only the error
    // line they share is matched.
    EXPECT_THAT(describe_with_texts(whole(path(archive), destination)), testing::Contains(full)) << archive;
    EXPECT_THAT(tree(destination), ElementsAre("small.txt")) << archive;
    EXPECT_THAT(describe_with_texts(selected(path(archive), {file("zeros.bin", archive + "/zeros.bin")})),
                ElementsAre("Planned 1 0", full, "Finished 0 1"));
    // The folder for the entry was made, but nothing is left in it, neither under the final name
    // nor as a partial copy.
    EXPECT_TRUE(tree(out() + "/" + archive).empty()) << archive;
  }
  struct statvfs disk {};
  ASSERT_EQ(statvfs(out().c_str(), &disk), 0);
  // More than 1 MiB of the 2 MiB must be free. The two small.txt files take very little, while a
  // leftover part of zeros.bin would have filled the disk.
  EXPECT_GT(disk.f_bfree * disk.f_frsize, 1u << 20);
}

// Onto a disk that stores nothing more, an entry that would replace an older file fails with the
// disk's error, and the older file stays as it was.
TEST_F(Extraction, AnOlderFileOnADiskThatLosesWritesIsKept) {
  FailingDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason;
  const std::vector<FixtureEntry> entries{{"a", std::string(1 << 20, 'a')}};
  write_with_libarchive(dir.path() / "a.zip", entries);
  write_with_libarchive(dir.path() / "a.7z", entries, true);
  const std::string older = (disk.path() / "older").string();
  std::filesystem::create_directory(older);
  // The stream is a temporary, closed at the end of this statement, so its data has left the
  // process before sync() runs. Both must come before fail_writes(), or the older file itself
  // could be lost and the last check would mean nothing.
  std::ofstream(older + "/a") << "older a";
  ::sync();
  ASSERT_TRUE(disk.fail_writes()) << "the image cannot be made immutable here";
  const std::string lost = "Error a: Input/output error (os error 5)";
  for (const std::string archive : {"a.zip", "a.7z"}) {
    EXPECT_THAT(describe_with_texts(whole(path(archive), older)), testing::Contains(lost)) << archive;
    // The request is built by hand because selected() writes below out(), and this file has to
    // land on the failing disk.
    const ExtractRequest one{path(archive), older, {{"a", older + "/a", false}}};
    EXPECT_THAT(describe_with_texts(run_worker([&](auto progress, auto control) {
                  extract_selected_worker(std::move(progress), std::move(control), one);
                })),
                testing::Contains(lost))
        << archive;
    EXPECT_THAT(tree(older), ElementsAre("a")) << archive << ": no hidden copy beside it";
    EXPECT_EQ(read_file(older + "/a"), "older a") << archive;
  }
}

// A FIFO, a device or a link where a file goes is left alone, and never opened.
TEST_F(Extraction, OnlyRegularFilesAreReplaced) {
  write_with_libarchive(dir.path() / "f.zip", {{"pipe", "p"}, {"zero", "z"}, {"ok", "ok"}});
  write_with_libarchive(dir.path() / "f.7z", {{"pipe", "p"}, {"zero", "z"}, {"ok", "ok"}}, true);
  for (const char* archive : {"f.zip", "f.7z"}) {
    std::filesystem::remove_all(out());
    dir.mkdir("out");
    // Opening a FIFO for writing normally blocks until someone reads it, so a worker that opened
    // this one would hang the test. The link to /dev/zero is the opposite case: the device would
    // accept the data and seem to succeed.
    ASSERT_EQ(mkfifo((out() + "/pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", out() + "/zero");
    const auto messages = describe_with_texts(whole(path(archive), out()));
    // The third character tells the formats apart: "f.zip" has 'z' there and plans 3 entries,
    // "f.7z" has '7' and plans 0. The entry "ok" is the first success, so its line is "Progress ok
    // 1/3" or "Progress ok 1/0".
    EXPECT_THAT(messages, testing::IsSupersetOf(Lines{"Error pipe: Not a regular file", "Error zero: Not a regular file",
                                                 "Progress ok 1/" + std::string(archive[2] == 'z' ? "3" : "0")}))
        << archive;
    // The folder is not emptied in between, so "ok" is now an existing regular file that gets
    // replaced, while the pipe is refused again.
    EXPECT_THAT(describe_with_texts(selected(path(archive), {file("pipe", "pipe"), file("ok", "ok")})),
                testing::Contains("Error pipe: Not a regular file"));
    // The "@" marks a link, so this shows that the link itself is still there and was not swapped
    // for a regular file.
    EXPECT_THAT(tree(out()), ElementsAre("ok", "pipe", "zero@")) << archive;
  }
}

// A zip cut short has no central directory: it is refused, not read as far as it goes.
TEST_F(Extraction, ACutZipIsRefused) {
  dir.write("src/a.txt", std::string(300000, 'a'));
  dir.write("src/b.txt", std::string(300000, 'b'));
  run_tool({"zip", "-q", "-0", path("cut.zip"), "a.txt", "b.txt"}, {}, path("src"));
  // Both files are stored uncompressed, so the zip is a little over 600000 bytes. A cut at 450000
  // leaves a.txt complete and b.txt about half there: reading entry by entry from the front would
  // still find a.txt.
  std::filesystem::resize_file(path("cut.zip"), 450000);
  // The whole run opens the archive before it plans, so no Planned comes first. The selected run
  // below knows its count from the items and sends the plan before it opens the file.
  EXPECT_THAT(describe_all(whole(path("cut.zip"), out())), ElementsAre("Error cut.zip", "Finished 0 1"));
  EXPECT_THAT(describe_all(selected(path("cut.zip"), {file("a.txt", "a.txt")})),
              ElementsAre("Planned 1 0", "Error cut.zip", "Finished 0 1"));
  EXPECT_TRUE(tree(out()).empty());
  EXPECT_FALSE(read_archive_directory(path("cut.zip")));
  EXPECT_FALSE(extracted(path("cut.zip"), "a.txt"));
}

// Shows the order of a selected run: the plan, then the folders, then the format and the archive
// itself. A failure at the last step therefore leaves the requested folders behind.
TEST_F(Extraction, SelectedFormatAndOpenFailuresAfterTheFolders) {
  write_with_libarchive(dir.path() / "data.ZIP", {{"a.txt", "a"}});
  EXPECT_THAT(describe_all(selected(path("data.ZIP"), {file("a.txt", "a.txt")})),
              ElementsAre("Planned 1 0", "Progress a.txt 1/1", "Finished 1 0"));
  // x.rar is not created by this test. The format is judged by the name first, so the error speaks
  // of the format and not of a missing file, as it does for gone.7z below.
  EXPECT_THAT(describe_with_texts(selected(path("x.rar"), {folder("made"), file("a.txt", "made/a.txt")})),
              ElementsAre("Planned 1 0", "Error x.rar: Unsupported archive format.", "Finished 0 1"));
  EXPECT_TRUE(std::filesystem::is_directory(out() + "/made"));
  EXPECT_THAT(describe_with_texts(selected(path("gone.7z"), {file("a.txt", "a.txt")})),
              ElementsAre("Planned 1 0", "Error gone.7z: No such file or directory (os error 2)", "Finished 0 1"));
  // Folders are made without being counted, so a request of folders alone plans and finishes 0,
  // even for a folder the archive does not hold.
  EXPECT_THAT(describe_all(selected(path("data.ZIP"), {folder("empty")})), ElementsAre("Planned 0 0", "Finished 0 0"));
}

// Both formats end a cancel with Cancelled and then Finished; a cancel inside an entry's data
// leaves nothing of it; a pause holds until Resume.
TEST_F(Extraction, SelectedCancelAndPause) {
  write_with_libarchive(dir.path() / "c.zip", cancel_entries());
  write_with_libarchive(dir.path() / "c.7z", cancel_entries(), true);
  const std::vector<ExtractItem> items{file("1", "1"), file("2", "2"), file("3", "3")};
  for (const char* archive : {"c.zip", "c.7z"}) {
    std::filesystem::remove_all(out());
    EXPECT_THAT(describe_all(selected(path(archive), items, cancel_at_first_file())),
                ElementsAre("Planned 3 0", "Progress 1 1/3", "Cancelled", "Finished 1 0"))
        << archive;
    EXPECT_THAT(tree(out()), ElementsAre("1")) << archive;
    std::filesystem::remove_all(out());
    const auto start = std::chrono::steady_clock::now();
    // The Pause is given ahead of the run, so the worker has to send Planned before it waits: that
    // message is what triggers the Resume. A worker that paused before planning would wait for a
    // Resume that does not come.
    auto resume_later = [&](const ProgressMessage& m, const Sender<JobControl>& control) {
      if (!std::holds_alternative<ProgressMessage::Planned>(m.value)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      control.send(JobControl{JobControl::Resume{}});
    };
    EXPECT_THAT(describe_all(selected(path(archive), items, resume_later, {JobControl{JobControl::Pause{}}})),
                ElementsAre("Planned 3 0", "Progress 1 1/3", "Progress 2 2/3", "Progress 3 3/3", "Finished 3 0"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  }
}

// ---- whole archives ----

TEST(EnclosedName, Table) {
  // An empty `safe` is not a refusal: the name is accepted but has no components left and means
  // the destination itself. nullopt means the name is refused.
  struct Case {
    const char* stored;
    std::optional<std::string> safe;  // the components joined with "/"
  };
  // Components are kept as a stack that ".." pops, and popping an empty one refuses the name:
  // "a/../../b" adds a, removes it, then has nothing to remove. In "C:/../x" the "C:" counts as a
  // component and can be popped, giving "x". After a long-path prefix it is dropped beforehand, so
  // the same climb is refused.
  const Case cases[] = {
      {"/etc/x", "etc/x"}, {"C:x", "C:x"},      {"a/./b", "a/b"},      {"a/../b", "b"},     {"../b", std::nullopt},
      {"a/../../b", std::nullopt}, {"a/C:x", "a/C:x"}, {"a\\b", "a/b"}, {"\\\\srv\\share\\f", "f"},
      {"C:/../x", "x"}, {"C:/../../x", std::nullopt},
      {"/", ""},           {"a/..", ""},
      // Long-path and device prefixes are dropped (their first component is the volume or
      // device, whatever it says), and "/" still separates after them.
      {"\\\\?\\C:\\a\\b", "a/b"}, {"\\\\?\\C:\\a/b", "a/b"}, {"\\\\?\\C:\\../x", std::nullopt},
      {"\\\\?\\C:\\a/../x", "x"}, {"\\\\?\\UNC\\srv\\share\\f", "f"}, {"//?/unc/srv/share/f", "f"},
      {"\\\\?\\UNC\\srv\\share/../f", std::nullopt}, {"\\\\.\\C:\\f", "f"}, {"//./C:/../f", std::nullopt},
      {"\\\\?\\../x", "x"}, {"\\\\?\\..\\../x", std::nullopt}, {"\\/?\\C:/f", "f"},
  };
  for (const Case& c : cases) {
    // The parts are joined again only for the comparison; a refusal stays nullopt, so it cannot be
    // mistaken for an empty list.
    const auto parts = enclosed_name(c.stored);
    EXPECT_EQ(parts ? std::optional(fmt::format("{}", fmt::join(*parts, "/"))) : std::nullopt, c.safe) << c.stored;
  }
  // The explicit length keeps the zero byte inside the name; built from a plain C string it would
  // end after "x" and be accepted.
  EXPECT_EQ(enclosed_name(std::string_view("x\0y", 3)), std::nullopt);
}

// Long-path and device names with "/", "\\" and both, climbing far enough to leave the
// destination even below the two components their prefix lists as.
const std::vector<std::string>& climbing_names() {
  // From box/a/b/dest, four climbs reach the top folder, where evil.txt lies. If a reader takes
  // "?" and "C:" for two folders, two of the climbs are used up on them and the other two end in
  // box/a, where the second evil.txt lies.
  static const std::vector<std::string> names{
      "\\\\?\\C:\\../../../../evil.txt",          "\\\\?\\C:\\..\\..\\..\\..\\evil.txt",
      "//?/C:/../../../../evil.txt",             "\\\\?\\C:/../..\\../../evil.txt",
      "\\\\?\\UNC\\srv\\share\\../../../../evil.txt", "\\\\?\\UNC\\srv\\share\\..\\..\\..\\..\\evil.txt",
      "//?/UNC/srv/share/../../../../evil.txt",  "\\\\.\\C:\\../../../../evil.txt",
      "\\\\.\\C:\\..\\..\\..\\..\\evil.txt",          "//./C:/../../../../evil.txt",
      "\\\\?\\../../../../evil.txt",            "\\\\.\\..\\../../../evil.txt",
  };
  return names;
}

// Regular files with these names and contents.
std::vector<FixtureEntry> plain_files(const std::vector<std::pair<std::string, std::string>>& files) {
  // Only the name and data are set, so the remaining fields keep their defaults. The order is
  // kept, and the tests below rely on it when they expect first.txt to be written before the
  // climbing name.
  std::vector<FixtureEntry> out(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    out[i].name = files[i].first;
    out[i].data = files[i].second;
  }
  return out;
}

// Every file and folder of `root` outside `skip`, with each file's content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root, const std::filesystem::path& skip) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    // The comparison is on the path as spelled, so `skip` must be built from the same root.
    // Turning off the descent is needed as well as skipping the entry, since the paths below it
    // differ from `skip` and would be recorded.
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // Anything that is not a regular file gets "/", so a file replaced by a folder shows up as a
    // change too.
    out[it->path().string()] = it->is_regular_file() ? read_file(it->path()) : "/";
  }
  return out;
}

// Checks for escapes by comparison: fresh_archive() puts the surroundings in a known state and
// records them in `before`, the test extracts, and outside() must then give the same map. Every
// extraction needs its own fresh_archive() call first.
struct Climbing : Extraction {
  // Deep enough that each climb lands on a file of ours: box/a/evil.txt or evil.txt.
  std::string destination() const { return path("box/a/b/dest"); }
  // The archive, written among our files as they were before any extraction.
  std::string fresh_archive(const std::vector<FixtureEntry>& entries, bool seven) {
    // Each round starts without a destination and with both evil.txt files reset to "mine", so an
    // escape in one round cannot hide or cause a difference in the next.
    std::filesystem::remove_all(destination());
    dir.write("evil.txt", "mine");
    dir.write("box/a/evil.txt", "mine");
    dir.mkdir("box/a/b");
    const std::string archive = path(seven ? "archives/c.7z" : "archives/c.zip");
    dir.mkdir("archives");
    write_with_libarchive(archive, entries, seven);
    // Taken last, once all the files of this round are in place; anything written after it counts
    // as a change made by the extraction.
    before = outside();
    return archive;
  }
  std::map<std::string, std::string> outside() const {
    std::map<std::string, std::string> out = snapshot(dir.path(), destination());
    // The archives are left out because a test may still patch the zip after `before` was
    // recorded, as set_zip_host() does.
    std::erase_if(out, [&](const auto& item) { return item.first.starts_with(path("archives")); });
    return out;
  }
  std::map<std::string, std::string> before;
};

// Made on MS-DOS, "\\" separates and every climb is refused; made on Unix, a "\\" is part of a
// name: "/" alone climbs, and a name without one stays inside as it is.
TEST_F(Climbing, WholeExtractionKeepsEveryNameInside) {
  for (const std::string& name : climbing_names()) {
    // 0 and 3 are the zip host values for MS-DOS and Unix; -1 stands for a 7z archive, which gets
    // no host value.
    for (const int host : {0, 3, -1}) {
      const bool seven = host < 0;
      const std::string archive =
          fresh_archive(plain_files({{"first.txt", "1"}, {name, "evil"}, {"after.txt", "2"}}), seven);
      if (!seven) set_zip_host(archive, static_cast<unsigned char>(host));
      const auto messages = describe_with_texts(whole(archive, destination()));
      if (seven) {
        // Index 2 follows Planned and the progress of first.txt. A 7z run stops at the escaping
        // name, so after.txt is not reached and the end is "Finished 1 1".
        EXPECT_THAT(messages.at(2), HasSubstr("unsafe entry path escapes destination: ")) << name;
        EXPECT_EQ(messages.back(), "Finished 1 1") << name;
      } else if (host == 0) {
        // A zip run skips the refused entry and goes on, so first.txt and after.txt are both
        // written: "Finished 2 1".
        EXPECT_THAT(messages, testing::Contains(HasSubstr(": Unsafe entry path (ignored)."))) << name;
        EXPECT_EQ(messages.back(), "Finished 2 1") << name;
      } else if (name.find('/') == std::string::npos) {
        // With no "/" in it, the whole name is one file name, backslashes included, and all three
        // entries are written. Unix names that do contain "/" have no fixed message here; they are
        // held only to the comparison below.
        EXPECT_EQ(messages.back(), "Finished 3 0") << name;
        EXPECT_TRUE(std::filesystem::exists(destination() + "/" + name)) << name;
      }
      EXPECT_EQ(outside(), before) << name << " host " << host;
    }
  }
}

// The names an archive tab lists, handed on as F5 hands them, and the stored names themselves.
TEST_F(Climbing, SelectedExtractionKeepsEveryNameInside) {
  for (const std::string& name : climbing_names()) {
    for (const bool seven : {false, true}) {
      const std::string archive = fresh_archive(plain_files({{"first.txt", "1"}, {name, "evil"}}), seven);
      const auto entries = read_archive_directory(archive);
      ASSERT_TRUE(entries) << entries.error();
      // Builds the tab as if the archive were open at its root, so that the items come from the
      // same listing and selection code the panes use.
      TabState tab;
      tab.path = archive_root(1);
      tab.location = ArchiveView{archive, archive_root(1), *entries};
      list_again(tab);
      std::vector<std::string> targets;
      for (const PaneEntry& row : tab.entries)
        if (!row.is_parent) targets.push_back(entry_path(row));
      std::vector<ExtractItem> items = extract_items(std::get<ArchiveView>(tab.location), tab.path, selected_archive_rows(tab, targets), destination());
      // Adds items that bypass the pane code: the destination is joined straight to the listed
      // name and to the stored name, so the climb sits in the target path itself and the worker
      // has to refuse it.
      for (std::size_t i = 0; i < entries->size(); ++i) {
        const ArchiveEntry entry = entries->at(i);
        items.push_back({lookup_name(entry), destination() + "/" + entry.name, false});
        items.push_back({lookup_name(entry), destination() + "/" + lookup_name(entry), false});
      }
      ExtractRequest request{archive, destination(), items};
      run_worker([&](auto progress, auto control) {
        extract_selected_worker(std::move(progress), std::move(control), request);
      });
      EXPECT_EQ(outside(), before) << name << (seven ? " in 7z" : " in zip");
      // Proves that the run did write something; otherwise a worker that did nothing would pass
      // the comparison above.
      EXPECT_EQ(read_file(destination() + "/first.txt"), "1") << name;
    }
  }
}

// The writer's own refusal, whatever a guard before it let through.
TEST_F(ArchiveTest, TheWriterOpensOnlyPlainComponents) {
  dir.mkdir("root/inner");
  auto root = archive_detail::open_destination(path("root/inner"), false);
  ASSERT_TRUE(root) << root.error();
  // The folder is opened twice because OutputTree takes over the handle moved into it, while
  // make_folders() below still needs one of its own.
  archive_detail::OutputTree output(std::move(*archive_detail::open_destination(path("root/inner"), false)));
  // A component is refused if it is empty, ".", ".." or contains a "/". The lists with "ok" in
  // front put the bad part second, so they show that all parts are checked before any folder is
  // made: no "ok" folder may appear in the trees below.
  const std::vector<std::vector<std::string>> refused{
      {"..", "x"}, {".", "x"}, {"", "x"}, {"a/../..", "x"}, {"ok", ".."}, {"ok", "../x"}, {"..", "..", "x"}};
  for (const auto& parts : refused) {
    EXPECT_EQ(archive_detail::make_folders(root->get(), parts).error(), "Unsafe entry path (ignored).") << parts[0];
    EXPECT_EQ(archive_detail::create_output_file(output, parts).error(), "Unsafe entry path (ignored).")
        << parts[0];
  }
  EXPECT_THAT(tree(path("root")), ElementsAre("inner/"));
  EXPECT_TRUE(tree(dir.path()) == Lines({"root/", "root/inner/"}));
}

// Trace of the names: "/etc/hosts" loses its leading slash, "a/../b" becomes b and replaces the
// older file, and "../evil" is refused. A refused entry does not advance the progress, so the next
// line is 4/7. Unlike in a selected run, folder entries do count.
TEST_F(Extraction, WholeZipWritesTheEnclosedNamesAndRefusesTheRest) {
  write_with_libarchive(dir.path() / "w.zip", {{"/etc/hosts", "h"},
                                               {"C:x", "x"},
                                               {"a/../b", "b"},
                                               {"../evil", "e"},
                                               {"a/C:x", "ax"},
                                               {"d/", "", AE_IFDIR},
                                               {"link", "", AE_IFLNK, 1718459130, "/etc/passwd"}});
  dir.mkdir("sentinel");
  dir.write("out/b", "old content, replaced");
  // On Windows "C:x" can mean x on drive C, so a guard that dropped the "C:" would overwrite this
  // file.
  dir.write("out/x", "a real x, not C:x");
  EXPECT_THAT(describe_with_texts(whole(path("w.zip"), out())),
              ElementsAre("Planned 7 0", "Progress hosts 1/7", "Progress C:x 2/7", "Progress b 3/7",
                          "Error evil: Unsafe entry path (ignored).", "Progress C:x 4/7", "Progress d 5/7",
                          "Progress link 6/7", "Finished 6 1"));
  EXPECT_THAT(tree(out()), ElementsAre("C:x", "a/", "a/C:x", "b", "d/", "etc/", "etc/hosts", "link", "x"));
  EXPECT_EQ(read_file(out() + "/x"), "a real x, not C:x");
  EXPECT_EQ(read_file(out() + "/a/C:x"), "ax");
  EXPECT_EQ(read_file(out() + "/b"), "b");
  // The link entry is written as a regular file that holds its target as text. Were it a real
  // link, this would read the system's own file, and tree() would list it with "@".
  EXPECT_EQ(read_file(out() + "/link"), "/etc/passwd");
  EXPECT_TRUE(tree(path("sentinel")).empty());
}

TEST_F(Extraction, WholeZipEncryptedDamagedAndEmpty) {
  dir.write("src/plain.txt", "plain");
  dir.write("src/secret.txt", "secret");
  run_tool({"zip", "-q", path("mixed.zip"), "plain.txt"}, {}, path("src"));
  run_tool({"zip", "-q", "-P", "pw", path("mixed.zip"), "secret.txt"}, {}, path("src"));
  // The error carries the archive's name here, while the selected run above reports the same
  // failure under the item's name, s.txt.
  EXPECT_THAT(describe_with_texts(whole(path("mixed.zip"), out())),
              ElementsAre("Planned 2 0", "Progress plain.txt 1/2",
                          "Error mixed.zip: unsupported Zip archive: Password required to decrypt file", "Finished 1 1"));
  write_with_libarchive(dir.path() / "empty.zip", {});
  // An empty zip leaves no destination folder behind, whereas an empty 7z makes one, as a later
  // test shows.
  EXPECT_THAT(describe_all(whole(path("empty.zip"), path("none"))), ElementsAre("Planned 0 0", "Finished 0 0"));
  EXPECT_FALSE(std::filesystem::exists(path("none")));
  dir.write("bad.zip", "no zip at all");
  EXPECT_THAT(describe_all(whole(path("bad.zip"), out())), ElementsAre("Error bad.zip", "Finished 0 1"));
  // This archive is not created: the refusal comes from the name alone, before a file is opened.
  EXPECT_THAT(describe_with_texts(whole(path("archive.tar.gz"), out())),
              ElementsAre("Error archive.tar.gz: Unsupported archive format (zip or 7z only).", "Finished 0 1"));
}

// The total planned comes from the end record: before a comment, and in a zip64 archive,
// whose record points on to the one that holds the count.
TEST_F(Extraction, WholeZipPlansTheCountOfItsEndRecord) {
  write_with_libarchive(dir.path() / "commented.zip", {{"a", "1"}, {"b/", "", AE_IFDIR}, {"b/c", "3"}});
  {
    std::string bytes = read_file(path("commented.zip"));
    const std::string comment = "a comment after the end record";
    // An end record without a comment closes with a two-byte comment length of 0, low byte first.
    // The comment is 30 bytes long, so setting the low byte is enough.
    bytes[bytes.size() - 2] = static_cast<char>(comment.size());
    std::ofstream(path("commented.zip"), std::ios::binary | std::ios::trunc) << bytes << comment;
  }
  EXPECT_THAT(describe_all(whole(path("commented.zip"), out())),
              ElementsAre("Planned 3 0", "Progress a 1/3", "Progress b 2/3", "Progress c 3/3", "Finished 3 0"));
  dir.write("src/one.txt", "1");
  dir.write("src/two.txt", "2");
  // -fz makes zip write zip64 records even though the files are tiny.
  run_tool({"zip", "-q", "-fz", path("z64.zip"), "one.txt", "two.txt"}, {}, path("src"));
  EXPECT_THAT(describe_all(whole(path("z64.zip"), path("out64"))),
              ElementsAre("Planned 2 0", "Progress one.txt 1/2", "Progress two.txt 2/2", "Finished 2 0"));
  // An end record that claims more entries than its directory holds: the records are counted.
  {
    std::string bytes = read_file(path("commented.zip"));
    // Searches from the back because the end record now has the comment behind it. The two-byte
    // counts at offsets 8 and 10 are the entries on this disk and in total; F0 FF with the low
    // byte first gives 65520. That stays below 65535, the value that would point to a zip64
    // record.
    const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
    bytes[end + 8] = bytes[end + 10] = '\xf0';
    bytes[end + 9] = bytes[end + 11] = '\xff';
    std::ofstream(path("claims.zip"), std::ios::binary | std::ios::trunc) << bytes;
  }
  EXPECT_EQ(describe(whole(path("claims.zip"), path("out_claims")).front()), "Planned 3 0");
}

// A 7z name that escapes stops the whole extraction; entries before it stay.
TEST_F(Extraction, WholeSevenZipGuard) {
  for (const char* bad : {"../evil", "/abs", "a/../b"}) {
    // A fresh directory for each name, so files from one round cannot make the next one pass.
    TempDir scratch;
    const std::string archive = (scratch.path() / "g.7z").string();
    write_with_libarchive(archive, {{"first.txt", "1"}, {bad, "e"}, {"after.txt", "2"}}, true);
    const std::string destination = (scratch.path() / "out").string();
    const auto messages = whole(archive, destination);
    // 7z is stricter than zip: "/abs" and "a/../b" are refused too, though a zip would write them
    // as abs and b.
    EXPECT_THAT(describe_with_texts(messages),
                ElementsAre("Planned 0 0", "Progress first.txt 1/0",
                            "Error g.7z: Other(\"unsafe entry path escapes destination: " + std::string(bad) + "\")",
                            "Finished 1 1"))
        << bad;
    EXPECT_THAT(tree(destination), ElementsAre("first.txt")) << bad;
  }
  write_with_libarchive(dir.path() / "n.7z", {{"a\\b.txt", "b"}, {"./c", "c"}, {"a:b.txt", "colon"}}, true);
  // The backslash separates folders here, the "./" is dropped and the colon stays part of the
  // name.
  EXPECT_THAT(describe_all(whole(path("n.7z"), out())),
              ElementsAre("Planned 0 0", "Progress b.txt 1/0", "Progress c 2/0", "Progress a:b.txt 3/0", "Finished 3 0"));
  EXPECT_THAT(tree(out()), ElementsAre("a/", "a/b.txt", "a:b.txt", "c"));
  // A destination that climbs refuses every 7z entry, while zip entries are written.
  dir.mkdir("up");
  const std::string climbing = path("up/../out2");
  // The fault lies in the destination and not in a stored name, so each entry is refused on its
  // own and the run goes on to the end: 0 done, 3 failed.
  EXPECT_THAT(describe_with_texts(whole(path("n.7z"), climbing)),
              ElementsAre("Planned 0 0",
                          "Error b.txt: Other(\"unsafe entry path contains a parent-directory component: " + climbing +
                              "/a/b.txt\")",
                          "Error c: Other(\"unsafe entry path contains a parent-directory component: " + climbing +
                              "/c\")",
                          "Error a:b.txt: Other(\"unsafe entry path contains a parent-directory component: " +
                              climbing + "/a:b.txt\")",
                          "Finished 0 3"));
  write_with_libarchive(dir.path() / "n.zip", {{"c", "c"}}, false);
  EXPECT_THAT(describe_all(whole(path("n.zip"), climbing)), ElementsAre("Planned 1 0", "Progress c 1/1", "Finished 1 0"));
}

TEST_F(Extraction, WholeSevenZipTimesOnlyWhenAllThreeAreStored) {
  const auto file = dir.write("src/a.txt", "a");
  // utimensat takes the access time first and the modification time second. The values differ so
  // that a mix-up of the two would show.
  const timespec stamps[2] = {{1600000000, 0}, {1718459130, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamps, 0), 0);
  run_tool({"7zz", "a", "-bd", "-bso0", "-mtc=on", "-mta=on", path("three.7z"), "a.txt"}, {}, path("src"));
  run_tool({"7zz", "a", "-bd", "-bso0", "-mtc=off", "-mta=off", path("mtime.7z"), "a.txt"}, {}, path("src"));
  EXPECT_THAT(describe_all(whole(path("three.7z"), path("t"))), ElementsAre("Planned 0 0", "Progress a.txt 1/0", "Finished 1 0"));
  whole(path("mtime.7z"), path("m"));
  struct stat three {}, only {};
  ASSERT_EQ(stat(path("t/a.txt").c_str(), &three), 0);
  ASSERT_EQ(stat(path("m/a.txt").c_str(), &only), 0);
  EXPECT_EQ(three.st_mtim.tv_sec, 1718459130);
  EXPECT_EQ(three.st_atim.tv_sec, 1600000000);
  // mtime.7z holds only the modification time, so no stored time is applied and the file keeps the
  // time of its extraction.
  EXPECT_NE(only.st_mtim.tv_sec, 1718459130);
}

TEST_F(Extraction, WholeSevenZipEmptyAndBroken) {
  write_with_libarchive(dir.path() / "empty.7z", {}, true);
  EXPECT_THAT(describe_all(whole(path("empty.7z"), path("made"))), ElementsAre("Planned 0 0", "Finished 0 0"));
  EXPECT_TRUE(std::filesystem::is_directory(path("made")));
  dir.write("src/a.txt", "a");
  // -mhe=on encrypts the headers as well, so without the password not even the names can be read.
  // The run fails at the archive itself, before the destination is made.
  run_tool({"7zz", "a", "-bd", "-bso0", "-pPW", "-mhe=on", path("hidden.7z"), "a.txt"}, {}, path("src"));
  EXPECT_THAT(describe_all(whole(path("hidden.7z"), out())), ElementsAre("Planned 0 0", "Error hidden.7z", "Finished 0 1"));
  EXPECT_FALSE(std::filesystem::exists(out()));
  // A name of a single slash stands for the destination itself.
  write_with_libarchive(dir.path() / "nameless.zip", {{"/", "", AE_IFDIR}});
  // With no component of its own, the entry is reported under the last part of the destination,
  // "out".
  EXPECT_THAT(describe_all(whole(path("nameless.zip"), out())), ElementsAre("Planned 1 0", "Progress out 1/1", "Finished 1 0"));
}

// Zip ends a cancel with Cancelled alone; 7z now does the same instead of a clean Finished.
TEST_F(Extraction, WholeCancelAndPause) {
  write_with_libarchive(dir.path() / "c.zip", cancel_entries());
  write_with_libarchive(dir.path() / "c.7z", cancel_entries(), true);
  EXPECT_THAT(describe_all(whole(path("c.zip"), path("z"), cancel_at_first_file())),
              ElementsAre("Planned 3 0", "Progress 1 1/3", "Cancelled"));
  EXPECT_THAT(tree(path("z")), ElementsAre("1"));
  EXPECT_THAT(describe_all(whole(path("c.7z"), path("s"), cancel_at_first_file())),
              ElementsAre("Planned 0 0", "Progress 1 1/0", "Cancelled"));
  EXPECT_THAT(tree(path("s")), ElementsAre("1"));
  // Answers Planned at once, with no delay: this run checks only that a paused 7z extraction goes
  // on after Resume and writes all three entries.
  auto resume = [](const ProgressMessage& m, const Sender<JobControl>& control) {
    if (std::holds_alternative<ProgressMessage::Planned>(m.value)) control.send(JobControl{JobControl::Resume{}});
  };
  EXPECT_THAT(describe_all(whole(path("c.7z"), path("p"), resume, {JobControl{JobControl::Pause{}}})),
              ElementsAre("Planned 0 0", "Progress 1 1/0", "Progress 2 2/0", "Progress 3 3/0", "Finished 3 0"));
}

TEST(ExtractHere, NumberedFolderBesideTheArchive) {
  // `exists` is passed in, so names are tested against this set and the disk is not touched. The
  // plain name and "(2)" are taken, so the first free one is "/d/photos (3)".
  std::set<std::string> taken{"/d/photos", "/d/photos (2)"};
  auto exists = [&](const std::string& p) { return taken.contains(p); };
  EXPECT_EQ(extract_here_destination("/d/photos.zip", exists), "/d/photos (3)");
  // A name that is nothing but ".zip" has no extension to remove and is kept whole, and "a.b.7z"
  // loses only its last one. "/" has no file name at all, so there is no destination.
  EXPECT_EQ(extract_here_destination("/d/.zip", exists), "/d/.zip");
  EXPECT_EQ(extract_here_destination("/d/a.b.7z", exists), "/d/a.b");
  EXPECT_EQ(extract_here_destination("/", exists), std::nullopt);
  // The label's wording depends on this global, so it has to be set before the call.
  UI_LANG = 1;
  EXPECT_EQ(extract_label("/d/photos (3)"), "Extract to /d/photos (3)");
}

}  // namespace
}  // namespace bl::test
