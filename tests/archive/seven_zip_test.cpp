// 7z archives other tools write: encrypted content, a lost header, one volume of several.
#include "archive/archive.h"
#include "archive_fixture.h"

#include <gmock/gmock.h>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct SevenZip : ArchiveTest {
  std::vector<ProgressMessage> whole(const std::string& archive) {
    return run_worker([&](auto progress, auto control) {
      extract_archive_worker(std::move(progress), std::move(control), archive, path("out"));
    });
  }
};

// Content encrypted, names not: every entry is told as encrypted, by every path.
TEST_F(SevenZip, EachEncryptedEntryIsToldAsEncrypted) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) dir.write(std::string("src/") + name, name);
  run_tool({"7zz", "a", "-bd", "-bso0", "-pPW", path("enc.7z"), "a.txt", "b.txt", "c.txt"}, {}, path("src"));
  EXPECT_THAT(describe_with_texts(whole(path("enc.7z"))),
              ElementsAre("Planned 0 0", "Error a.txt: a.txt is encrypted (a password is needed)",
                          "Error b.txt: b.txt is encrypted (a password is needed)",
                          "Error c.txt: c.txt is encrypted (a password is needed)", "Finished 0 3"));
  EXPECT_THAT(tree(path("out")), ElementsAre());
  for (const char* name : {"a.txt", "c.txt"}) {
    auto bytes = extracted(path("enc.7z"), name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_EQ(bytes.error(), std::string(name) + " is encrypted (a password is needed)");
  }
}

// A start header that points at no header: the listing says the header was not found.
TEST_F(SevenZip, AHeaderThatCannotBeFoundIsSaid) {
  for (const char* name : {"a.txt", "b.txt"}) dir.write(std::string("src/") + name, name);
  run_tool({"7zz", "a", "-bd", "-bso0", path("lost.7z"), "a.txt", "b.txt"}, {}, path("src"));
  run_tool({"python3", "-c",
            "import struct, sys, zlib\n"
            "b = bytearray(open(sys.argv[1], 'rb').read())\n"
            "b[12:32] = bytes(20)\n"
            "b[8:12] = struct.pack('<I', zlib.crc32(bytes(b[12:32])))\n"
            "open(sys.argv[1], 'wb').write(b)",
            path("lost.7z")});
  auto listing = read_archive_directory(path("lost.7z"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), "Damaged 7-Zip archive: its header could not be found");
  EXPECT_THAT(describe_with_texts(whole(path("lost.7z"))),
              ElementsAre("Planned 0 0", "Error lost.7z: Damaged 7-Zip archive: its header could not be found",
                          "Finished 0 1"));
  write_with_libarchive(dir.path() / "empty.7z", {}, true);
  EXPECT_TRUE(read_archive_directory(path("empty.7z")).value().empty());
}

// The first volume of a split archive, renamed: the reader's reason, or what it is.
TEST_F(SevenZip, TheFirstVolumeOfSeveralIsSaid) {
  std::string noise;
  for (unsigned i = 0; noise.size() < 300000; ++i) noise += std::to_string(i * 2654435761u);
  dir.write("src/big.txt", noise);
  run_tool({"7zz", "a", "-bd", "-bso0", "-mx0", "-v100k", path("split.7z"), "big.txt"}, {}, path("src"));
  std::filesystem::rename(path("split.7z.001"), path("first.7z"));
  auto listing = read_archive_directory(path("first.7z"));
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error(), "This is one volume of an archive split into several");
  UI_LANG = 2;
  EXPECT_EQ(read_archive_directory(path("first.7z")).error(), "Ceci est un volume d'une archive en plusieurs parties");
}

}  // namespace
}  // namespace bl::test
