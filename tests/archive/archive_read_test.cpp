/*
 * Checks what reading an archive gives: the format taken from a path, the names, sizes and times
 * of a listing, and the bytes of single entries or whole extractions. Archives are written by
 * libarchive, zip or 7zz, in places patched on disk afterwards, and read back through
 * read_archive_directory, copy_entry_to or an extraction worker. A listing holds two names per
 * entry, the one shown and the stored one, and data is fetched through the stored one. Patches
 * look for zip record signatures, so they come after the writer has closed the file.
 */
#include "archive/archive.h"
#include "archive_fixture.h"
#include "core/format.h"
#include "pane/pane.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ArchiveFormat, ExtensionTable) {
  struct Case {
    const char* path;
    std::optional<ArchiveFormat> format;
  };
  // Only the last extension counts, in either case, and a trailing slash is ignored. A name that
  // is nothing but ".zip" has no extension, and a bare "zip" has none either.
  const Case cases[] = {
      {"/p/Photos.ZIP", ArchiveFormat::Zip},  {"/p/backup.7Z", ArchiveFormat::SevenZip},
      {"/p/a.b.zip", ArchiveFormat::Zip},     {"/p/notes.zip.txt", std::nullopt},
      {"/p/.zip", std::nullopt},              {"/p/..", std::nullopt},
      {"/", std::nullopt},                    {"/p/archive.tar.gz", std::nullopt},
      {"/p/zip", std::nullopt},               {"/p/x.zip/", ArchiveFormat::Zip},
  };
  for (const Case& c : cases) EXPECT_EQ(archive_format(c.path), c.format) << c.path;
  // A byte that is not UTF-8 comes back as U+FFFD, whose three UTF-8 bytes are EF BF BD.
  EXPECT_EQ(archive_extension("/p/a.\xff"), "\xef\xbf\xbd");
  EXPECT_EQ(archive_root(3), "/ARCHIVE/3");
}

// The parts of an entry that the listing tests compare; the modified time is left out and has
// tests of its own. PrintToString escapes the NUL and other unprintable bytes a stored name may
// hold, so a failed comparison stays readable.
struct Listed {
  std::string name;
  std::string stored;
  std::uint64_t size;
  bool is_dir;
  bool operator==(const Listed&) const = default;
  friend void PrintTo(const Listed& l, std::ostream* os) {
    *os << testing::PrintToString(l.name) << " stored " << testing::PrintToString(l.stored) << " " << l.size
        << (l.is_dir ? " dir" : "");
  }
};

// Copies the index out in its own order without sorting, so comparing the result also checks that
// archive order is kept.
std::vector<Listed> listed(const ArchiveIndex& entries) {
  std::vector<Listed> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry e = entries.at(i);
    out.push_back({e.name, e.stored, e.size, e.is_dir});
  }
  return out;
}

using ArchiveDirectory = ArchiveTest;

TEST_F(ArchiveDirectory, NamesAreTrimmedAndSlashedInArchiveOrder) {
  const auto zip = dir.path() / "odd.zip";
  // Eight entries go in and seven are listed: "/" has no component left once its slash is trimmed.
  // "dir\file.txt" comes before its folder on purpose, to show that the order is not rearranged.
  write_with_libarchive(zip, {{"/", "", AE_IFDIR},
                              {"/top.txt", "t"},
                              {"dir\\file.txt", "ff"},
                              {"dir\\", "", AE_IFDIR},
                              {"caf\xc3\xa9/\xe2\x82\xac.txt", "euro"},
                              {"dup.txt", "1"},
                              {"dup.txt", "22"},
                              {"empty.txt", ""}});
  // libarchive marks its entries as made on Unix; host 0 is what makes it turn the backslashes
  // into slashes when reading. The patch changes single bytes in place, so no record moves.
  set_zip_host(zip, 0);
  auto entries = read_archive_directory(zip.string());
  ASSERT_TRUE(entries) << entries.error();
  // Made on MS-DOS: libarchive itself reads backslashes as slashes; the stored name is what it gives,
  // and a duplicate's lookup name holds its local header.
  EXPECT_EQ(listed(*entries),
            (std::vector<Listed>{{"top.txt", "/top.txt", 1, false},
                                 {"dir/file.txt", "dir/file.txt", 2, false},
                                 {"dir", "dir\\/", 0, true},
                                 {"caf\xc3\xa9/\xe2\x82\xac.txt", "caf\xc3\xa9/\xe2\x82\xac.txt", 4, false},
                                 {"dup.txt", std::string("dup.txt\0" "370", 11), 1, false},
                                 {"dup.txt", std::string("dup.txt\0" "450", 11), 2, false},
                                 {"empty.txt", "empty.txt", 0, false}}));
}

// Names are listed in the components every writer splits them into: empty and "." ones are
// gone, so such an entry shows in its folder instead of under a row that is never drawn.
TEST_F(ArchiveDirectory, NamesAreListedAsTheWritersSplitThem) {
  const auto zip = dir.path() / "split.zip";
  write_with_libarchive(zip, {{"a//b.txt", "b", AE_IFREG, 1718459130, ""},
                              {"a/./c.txt", "c", AE_IFREG, 1718459130, ""},
                              {"\\\\?\\C:\\x/y.txt", "y", AE_IFREG, 1718459130, ""},
                              {"\\\\server\\share\\s.txt", "s", AE_IFREG, 1718459130, ""}});
  // Host 0 matters for the share name only: it has no "/", so its backslashes are turned. The
  // long-path name already has a "/" and keeps its backslashes in the stored name.
  set_zip_host(zip, 0);
  auto entries = read_archive_directory(zip.string());
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(listed(*entries), (std::vector<Listed>{{"a/b.txt", "a//b.txt", 1, false},
                                                   {"a/c.txt", "a/./c.txt", 1, false},
                                                   // A share or long-path prefix is dropped, as every extraction drops it.
                                                   {"x/y.txt", "\\\\?\\C:\\x/y.txt", 1, false},
                                                   // libarchive reads a name with "\\" but no "/" as slashes.
                                                   {"s.txt", "//server/share/s.txt", 1, false}}));
  // Entry 1 is shown as "a/c.txt" but stored as "a/./c.txt", so finding its data proves that the
  // lookup uses the stored form.
  EXPECT_EQ(extracted(zip.string(), lookup_name(entries->at(1))).value(), "c");
}

// Names as a DOS or Windows tool stores them: bytes of the local charset, no UTF-8 flag.
void write_legacy_names(const std::filesystem::path& zip, const std::vector<std::string>& names) {
  std::setlocale(LC_ALL, "C");  // libarchive then stores the bytes without the UTF-8 flag
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, zip.c_str()), ARCHIVE_OK);
  for (const std::string& name : names) {
    archive_entry* entry = archive_entry_new();
    // The plain setter takes the bytes as they are; the UTF-8 one used by write_with_libarchive
    // would refuse or change names in another charset.
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, 1);
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    archive_write_data(a, "x", 1);
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  // The locale belongs to the whole process, so UTF-8 has to be back before the caller reads the
  // archive and compares decoded names.
  std::setlocale(LC_ALL, "C.UTF-8");
  set_zip_host(zip, 0);
}

// A name neither flagged nor valid UTF-8 is CP437, and only "/" splits it: the 0x5C that ends
// a CP932 character is no separator. Extraction writes the decoded names.
TEST_F(ArchiveDirectory, LegacyNamesAreCp437AndSplitAtSlashesOnly) {
  // In CP437 0x81 is "ü" and 0x9A is "Ü". The literal is split after \x9a because a hex escape
  // takes every hex digit that follows, and the "be" of "bersicht" would join it.
  const std::string cp437 = "M\x81ller/\x9a" "bersicht.txt";
  const std::string cp932 = "\x95\x5c\x82\xbe\x82\xe6/\x88\xea\x97\x97\x95\x5c.txt";
  // The third name has a backslash and no "/", so on host 0 it is read as "plain/x.txt". The CP932
  // name has a real "/", which leaves its 0x5C bytes alone.
  write_legacy_names(dir.path() / "legacy.zip", {cp437, cp932, "plain\\x.txt"});
  auto entries = read_archive_directory(path("legacy.zip"));
  ASSERT_TRUE(entries) << entries.error();
  // The CP932 bytes read as CP437, one character each: 95 5C 82 BE 82 E6 gives "ò\é╛éµ". The
  // backslash stays part of the folder's name.
  const std::string shown932 = "\u00f2\\\u00e9\u255b\u00e9\u00b5/\u00ea\u03a9\u00f9\u00f9\u00f2\\.txt";
  EXPECT_EQ(listed(*entries), (std::vector<Listed>{{"M\u00fcller/\u00dc" "bersicht.txt", "M\u00fcller/\u00dc" "bersicht.txt", 1, false},
                                                   {shown932, shown932, 1, false},
                                                   {"plain/x.txt", "plain/x.txt", 1, false}}));
  EXPECT_EQ(extracted(path("legacy.zip"), lookup_name(entries->at(1))).value(), "x");
  run_worker([&](auto progress, auto control) {
    extract_archive_worker(std::move(progress), std::move(control), path("legacy.zip"), path("out"));
  });
  // Three folders and three files: had the 0x5C been taken as a separator, there would be more
  // folders here. The order is by bytes, so the accented folder comes after "plain".
  EXPECT_EQ(tree(path("out")), (std::vector<std::string>{"M\u00fcller/", "M\u00fcller/\u00dc" "bersicht.txt",
                                                         "plain/", "plain/x.txt", "\u00f2\\\u00e9\u255b\u00e9\u00b5/",
                                                         shown932}));
}

// A link entry lists at the size of what reading or extracting it gives: its target's text.
TEST_F(ArchiveDirectory, LinksListAtTheSizeOfTheirTarget) {
  // The entry is given no data of its own; the 10 expected below is the length of "target.txt".
  write_with_libarchive(dir.path() / "l.zip", {{"l", "", AE_IFLNK, 1718459130, "target.txt"}});
  auto entries = read_archive_directory(path("l.zip"));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->at(0).size, 10u);
  EXPECT_EQ(extracted(path("l.zip"), "l").value(), "target.txt");
}

TEST_F(ArchiveDirectory, SevenZipKeepsBackslashNamesAndDuplicates) {
  dir.write("src/d\\f.txt", "q");
  const auto seven = path("bs.7z");
  // Run inside src so that the stored name is just "d\f.txt", a single file on Linux whose name
  // holds a backslash. The listing shows it as a file in folder "d" and keeps the original as the
  // stored name.
  run_tool({"7zz", "a", "-bd", "-bso0", seven, "d\\f.txt"}, {}, path("src"));
  auto entries = read_archive_directory(seven);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(listed(*entries), (std::vector<Listed>{{"d/f.txt", "d\\f.txt", 1, false}}));

  write_with_libarchive(dir.path() / "dup.7z", {{"same.txt", "a"}, {"same.txt", "bb"}}, true);
  entries = read_archive_directory(path("dup.7z"));
  ASSERT_TRUE(entries) << entries.error();
  // In a 7z both duplicates keep the same stored name, without the suffix that tells them apart in
  // a zip.
  EXPECT_EQ(listed(*entries), (std::vector<Listed>{{"same.txt", "same.txt", 1, false}, {"same.txt", "same.txt", 2, false}}));
}

TEST_F(ArchiveDirectory, DerivedFoldersListOnceAndInFolders) {
  const auto zip = dir.path() / "tree.zip";
  // No entry exists for "a" or "a/b", so those folders have to be derived from the path of
  // "c.txt". "x" is both an entry and the parent of "y.txt", and still has to show once.
  write_with_libarchive(zip, {{"a/b/c.txt", "c"}, {"x/", "", AE_IFDIR}, {"x/y.txt", "y"}});
  auto entries = read_archive_directory(zip.string());
  ASSERT_TRUE(entries);
  TabState tab;
  tab.path = archive_root(1);
  tab.location = ArchiveView{zip.string(), archive_root(1), *entries};
  // Moves the tab to a folder below the archive's root and lists it again from the index held in
  // the tab's location. The parent row is skipped and folders get a "/", so a derived folder can
  // be told from a file.
  auto names_at = [&](const std::string& inner) {
    tab.path = inner.empty() ? archive_root(1) : archive_root(1) + "/" + inner;
    list_again(tab);
    std::vector<std::string> out;
    for (const PaneEntry& row : tab.entries)
      if (!row.is_parent) out.push_back(row.name + (row.is_dir ? "/" : ""));
    return out;
  };
  EXPECT_THAT(names_at(""), ElementsAre("a/", "x/"));
  EXPECT_THAT(names_at("a"), ElementsAre("b/"));
  EXPECT_THAT(names_at("a/b"), ElementsAre("c.txt"));
  EXPECT_THAT(names_at("x"), ElementsAre("y.txt"));
}

TEST_F(ArchiveDirectory, EncryptedEntryIsListedAndOnlyItsDataRefused) {
  dir.write("src/plain.txt", "plain");
  dir.write("src/secret.txt", "secret");
  const auto zip = path("mixed.zip");
  run_tool({"zip", "-q", zip, "plain.txt"}, {}, path("src"));
  // The second run adds to the same zip, so one archive holds a plain and an encrypted entry. This
  // encryption covers the data but not the names, which is why both are listed without a password.
  run_tool({"zip", "-q", "-P", "pw", zip, "secret.txt"}, {}, path("src"));
  auto entries = read_archive_directory(zip);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_EQ(extracted(zip, "secret.txt").error(), "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(extracted(zip, "plain.txt").value(), "plain");
}

TEST_F(ArchiveDirectory, FailuresGiveTheReadersTexts) {
  dir.write("src/a.txt", "a");
  // With -mhe=on the 7z header is encrypted as well and not even the names can be read. The next
  // archive has a password on its contents only, so it still lists its one entry.
  run_tool({"7zz", "a", "-bd", "-bso0", "-pPW", "-mhe=on", path("hidden.7z"), "a.txt"}, {}, path("src"));
  run_tool({"7zz", "a", "-bd", "-bso0", "-pPW", path("content.7z"), "a.txt"}, {}, path("src"));
  dir.write("not.zip", "this is no archive");
  EXPECT_THAT(read_archive_directory(path("hidden.7z")).error(), HasSubstr("encrypted"));
  EXPECT_EQ(read_archive_directory(path("content.7z")).value().size(), 1u);
  EXPECT_THAT(read_archive_directory(path("not.zip")).error(), HasSubstr("invalid Zip archive: "));
  EXPECT_EQ(read_archive_directory(path("gone.zip")).error(), "No such file or directory (os error 2)");
  // There is no x.rar on disk, yet the answer is about the format: the extension is checked before
  // the file is opened.
  EXPECT_EQ(read_archive_directory(path("x.rar")).error(), "Unsupported archive format for browsing (zip or 7z only).");
}

// The zip's end record rewritten with `size` bytes of comment.
void set_comment(const std::string& zip, std::size_t size) {
  std::string bytes = read_file(zip);
  // The end record is 22 bytes without its comment, and the last two hold the comment's length.
  // Cutting at 20 drops that length and any old comment; the search runs from the end because this
  // record comes last.
  bytes.resize(bytes.rfind(std::string("PK\x05\x06", 4)) + 20);
  // The length is little-endian: 16,500 is 0x4074, written as 74 and then 40. Two bytes hold at
  // most 65,535, so size must not be larger.
  bytes += static_cast<char>(size & 0xFF);
  bytes += static_cast<char>(size >> 8);
  bytes += std::string(size, 'c');
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
}

// Every entry a zip holds, listed, read alone and extracted whole.
void expect_whole_zip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& files,
                      const std::string& out) {
  auto entries = read_archive_directory(zip);
  ASSERT_TRUE(entries) << entries.error();
  // Has to stop the check on a mismatch, as the loop below indexes both lists by the same number.
  ASSERT_EQ(entries->size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(entries->at(i).name, files[i].first);
    EXPECT_EQ(extracted(zip, files[i].first).value(), files[i].second);
  }
  const auto messages = run_worker([&](auto progress, auto control) {
    extract_archive_worker(std::move(progress), std::move(control), zip, out);
  });
  // The worker's last message counts entries done and then errors, so one good file gives
  // "Finished 1 0".
  EXPECT_EQ(describe(messages.back()), fmt::format("Finished {} 0", files.size()));
  for (const auto& [name, data] : files) EXPECT_EQ(read_file(out + "/" + name), data);
}

// libarchive's directory reader looks for the end record in the last 16 KiB only: a longer
// comment hid the whole archive, and one of 16,350 bytes the zip64 locator before the record,
// which then listed nothing.
TEST_F(ArchiveDirectory, LongCommentsHideNoEntry) {
  dir.write("src/h.txt", "hello");
  for (const bool zip64 : {false, true}) {
    // With 16,350 bytes of comment the 22-byte end record starts 16,372 bytes from the end, inside
    // the 16,384 searched, but the 20-byte zip64 locator before it starts at 16,392, outside. From
    // 16,500 on, the end record itself is out of reach. 65,535 is the longest comment a zip can
    // have.
    for (const std::size_t comment : {16350u, 16500u, 22781u, 65535u}) {
      const std::string zip = path(fmt::format("c{}{}.zip", comment, zip64 ? "-64" : ""));
      // -fz forces zip64 records, which a file of five bytes would not otherwise get.
      run_tool(zip64 ? std::vector<std::string>{"zip", "-q", "-fz", zip, "h.txt"}
                     : std::vector<std::string>{"zip", "-q", zip, "h.txt"},
               {}, path("src"));
      set_comment(zip, comment);
      SCOPED_TRACE(zip);
      expect_whole_zip(zip, {{"h.txt", "hello"}}, zip + ".out");
    }
  }
}

// An end record giving its directory no size sends libarchive's directory reader to no record:
// the local headers are read instead, and when they cannot be either, that is the failure.
TEST_F(ArchiveDirectory, AListingTheEndRecordContradictsIsReadAgain) {
  dir.write("src/a.txt", "alpha");
  dir.write("src/b.txt", "bravo");
  run_tool({"zip", "-q", path("z.zip"), "a.txt", "b.txt"}, {}, path("src"));
  std::string bytes = read_file(path("z.zip"));
  // Offset 12 of the end record is the directory's size in four bytes. The entry count before it
  // stays 2, so the record now contradicts itself.
  bytes.replace(bytes.rfind(std::string("PK\x05\x06", 4)) + 12, 4, std::string(4, '\0'));
  std::ofstream(path("z.zip"), std::ios::binary | std::ios::trunc) << bytes;
  expect_whole_zip(path("z.zip"), {{"a.txt", "alpha"}, {"b.txt", "bravo"}}, path("out"));

  // Changes the last signature byte of both local headers, 04 to 7F. The zeroed directory size is
  // still in these bytes, so neither way of reading is left, and the listing must fail instead of
  // coming back empty.
  for (std::size_t at = 0; (at = bytes.find(std::string("PK\x03\x04", 4), at)) != std::string::npos; at += 4)
    bytes[at + 3] = 0x7f;
  std::ofstream(path("z.zip"), std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_THAT(read_archive_directory(path("z.zip")).error(), HasSubstr("invalid Zip archive: "));
  const auto messages = describe_with_texts(run_worker([&](auto progress, auto control) {
    extract_archive_worker(std::move(progress), std::move(control), path("z.zip"), path("out2"));
  }));
  EXPECT_THAT(messages, testing::Contains(HasSubstr("invalid Zip archive: 0 of the 2 entries")));
  // The whole failure counts as one error, not one for each of the two entries.
  EXPECT_EQ(messages.back(), "Finished 0 1");
}

// An archive with nothing in it is a success with an empty index, unlike one whose entries cannot
// be reached.
TEST_F(ArchiveDirectory, EmptyZipHasNoEntries) {
  write_with_libarchive(dir.path() / "empty.zip", {});
  auto entries = read_archive_directory(path("empty.zip"));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());
}

// DOS fields are local time; the extended timestamp, when present, wins.
TEST_F(ArchiveDirectory, ZipTimesLocalDosOrExtendedStamp) {
  const auto file = dir.write("src/t.txt", "t");
  const timespec stamps[2] = {{1718459130, 0}, {1718459130, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamps, 0), 0);
  const std::int64_t expected = filetime_from_unix(1718459130, 0);
  // -X leaves out the extended timestamp, so only the DOS time remains. 13:45:30 UTC is stored as
  // 22:45:30 in Tokyo, and the even second survives the two-second steps of DOS times.
  run_tool({"zip", "-q", "-X", path("dos.zip"), "t.txt"}, {"TZ=Asia/Tokyo"}, path("src"));
  run_tool({"zip", "-q", path("ext.zip"), "t.txt"}, {"TZ=Asia/Tokyo"}, path("src"));
  {
    // The DOS time carries no zone, so it gives the right moment only when read in the zone it was
    // written in.
    ScopedEnv tz("TZ", "Asia/Tokyo");
    tzset();
    EXPECT_EQ(read_archive_directory(path("dos.zip")).value().at(0).modified, expected);
  }
  // Reading in another zone tells the two times apart: the DOS field alone would be taken as
  // 22:45:30 in New York, 13 hours late.
  ScopedEnv tz("TZ", "America/New_York");
  tzset();
  EXPECT_EQ(read_archive_directory(path("ext.zip")).value().at(0).modified, expected);
  tzset();
}

// A 7z stores its times in UTC, so this test needs no zone set.
TEST_F(ArchiveDirectory, SevenZipModifiedFromItsTime) {
  write_with_libarchive(dir.path() / "t.7z", {{"a.txt", "a", AE_IFREG, 1718459130}}, true);
  EXPECT_EQ(read_archive_directory(path("t.7z")).value().at(0).modified, filetime_from_unix(1718459130, 0));
}

using ExtractEntry = ArchiveTest;

TEST_F(ExtractEntry, ContentsAndFailures) {
  const auto zip = dir.path() / "Backup.ZIP";
  write_with_libarchive(zip, {{"empty.txt", ""}, {"/top.txt", "top"}, {"dir/a.txt", "alpha"}});
  write_with_libarchive(dir.path() / "s.7z", {{"empty.txt", ""}, {"b.txt", "bravo"}}, true);
  dir.write("src/crc.txt", "checksum me");
  // -0 stores the file uncompressed, so corrupt can find its text in the archive. The flipped byte
  // leaves the length as it was, and only the checksum can notice.
  run_tool({"zip", "-q", "-0", path("crc.zip"), "crc.txt"}, {}, path("src"));
  corrupt(dir.path() / "crc.zip", "checksum me");
  struct Case {
    std::string archive;
    std::string name;
    Result<std::string> want;
  };
  // "/top.txt" is found and "top.txt" is not: copy_entry_to matches the stored name, not the one
  // shown. As with the listing, an unsupported extension is reported even though a.tar does not
  // exist.
  const Case cases[] = {
      {zip.string(), "empty.txt", ""},
      {zip.string(), "dir/a.txt", "alpha"},
      {zip.string(), "/top.txt", "top"},
      {zip.string(), "top.txt", fail("specified file not found in archive")},
      {path("s.7z"), "empty.txt", ""},
      {path("s.7z"), "b.txt", "bravo"},
      {path("crc.zip"), "crc.txt", fail("Invalid checksum")},
      {path("gone.zip"), "a", fail("No such file or directory (os error 2)")},
      {path("a.tar"), "a", fail("Unsupported archive format.")},
  };
  for (const Case& c : cases) EXPECT_EQ(extracted(c.archive, c.name), c.want) << c.archive << " " << c.name;
  const int fd = ::memfd_create("entry", MFD_CLOEXEC);
  // The callback asks to stop at its first call. Cancelling comes back as a value, so callers can
  // tell it from a failed read.
  EXPECT_EQ(copy_entry_to(zip.string(), "dir/a.txt", fd, [] { return true; }).value(), Copied::Cancelled);
  ::close(fd);
}

// Every row the listing shows can be opened: the lookup goes through the stored name.
TEST_F(ExtractEntry, ListedNamesFindTheirStoredEntries) {
  const auto zip = dir.path() / "odd.zip";
  write_with_libarchive(zip, {{"/top.txt", "top"}, {"\\back\\x.txt", "x"}});
  set_zip_host(zip, 0);
  // "\back\x.txt" has no "/" and is read as "/back/x.txt", then shown as "back/x.txt".
  // archive_lookup_name leads from the shown path back to the stored name, without which
  // copy_entry_to would find neither file.
  ArchiveView view{zip.string(), archive_root(1), read_archive_directory(zip.string()).value()};
  EXPECT_EQ(extracted(view.archive_path, archive_lookup_name(view, "top.txt")).value(), "top");
  EXPECT_EQ(extracted(view.archive_path, archive_lookup_name(view, "back/x.txt")).value(), "x");
}

// One entry is read from its own local header, found in the central directory: with every
// other local header damaged, it still opens alone and extracts alone.
TEST_F(ExtractEntry, OneEntryIsReadThroughTheDirectoryAlone) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(std::string("src/") + name, name);
  run_tool({"zip", "-q", path("i.zip"), "a.txt", "b.txt", "c.txt"}, {}, path("src"));
  std::string bytes = read_file(path("i.zip"));
  const std::string local("PK\x03\x04", 4);
  const std::size_t last = bytes.rfind(local);
  // Damages the headers of a.txt and b.txt and stops at the last one, which belongs to c.txt. The
  // search finds that header at the latest, so it cannot run off the end.
  for (std::size_t at = 0; (at = bytes.find(local, at)) < last; at += 4) bytes[at + 3] = 0x7f;
  std::ofstream(path("i.zip"), std::ios::binary | std::ios::trunc) << bytes;

  EXPECT_EQ(extracted(path("i.zip"), "c.txt").value(), "c.txt");
  // Shows that the damage really counts; otherwise the success of c.txt would prove nothing.
  EXPECT_FALSE(extracted(path("i.zip"), "a.txt"));
  const auto messages = run_worker([&](auto progress, auto control) {
    extract_selected_worker(std::move(progress), std::move(control),
                            {path("i.zip"), path("out"), {{"c.txt", path("out/c.txt"), false, 5}}});
  });
  EXPECT_EQ(describe(messages.back()), "Finished 1 0");
  EXPECT_EQ(read_file(path("out/c.txt")), "c.txt");
}

TEST_F(ExtractEntry, UnsupportedMethodIsAnErrorNotACrash) {
  // A long run of one letter shrinks well, so 7zz has reason to compress it with the requested
  // method instead of storing it.
  dir.write("src/big.txt", std::string(100000, 'z'));
  run_tool({"7zz", "a", "-bd", "-bso0", "-tzip", "-mm=Deflate64", path("d64.zip"), "big.txt"}, {}, path("src"));
  auto bytes = extracted(path("d64.zip"), "big.txt");
  ASSERT_FALSE(bytes);
  // The first letter is left out so that the text matches with or without a capital.
  EXPECT_THAT(bytes.error(), HasSubstr("nsupported"));
}

}  // namespace
}  // namespace bl::test
