// Zips as other producers write them: records from two hosts, duplicate names, sizes only in
// data descriptors, shifted and oddly ended archives, entries sharing their data.
#include "archive/archive.h"
#include "archive_fixture.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace bl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Writes hand-made zips: each entry stored, its record's host, flags and attributes as given.
constexpr const char* MAKE_ZIP = R"(
import struct, sys, zlib
def local(e):
    flags = e.get('flags', 0) | (8 if e.get('descriptor') else 0)
    crc, n = zlib.crc32(e['data']), len(e['data'])
    sizes = (0, 0, 0) if e.get('descriptor') else (crc, n, n)
    out = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, 0, 0, 0, *sizes, len(e['name']), 0) + e['name'] + e['data']
    if e.get('descriptor') == 'sig': out += struct.pack('<IIII', 0x08074b50, crc, n, n)
    if e.get('descriptor') == 'nosig': out += struct.pack('<III', crc, n, n)
    return out
def central(e, at):
    flags = e.get('flags', 0) | (8 if e.get('descriptor') else 0)
    crc, n = zlib.crc32(e['data']), len(e['data'])
    return struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014b50, 20, e.get('host', 3), 20, flags, 0, 0, 0, crc, n, n,
                       len(e['name']), 0, 0, 0, 0, e.get('attr', 0), at) + e['name']
def archive(entries, base=0, comment=b'', comment_size=None):
    body, records = b'', b''
    for e in entries:
        records += central(e, base + len(body))
        body += local(e)
    size = len(comment) if comment_size is None else comment_size
    return body + records + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(records),
                                        base + len(body), size) + comment
case, path = sys.argv[1], sys.argv[2]
if case == 'hosts':
    data = archive([{'name': b'notes\\todo.txt', 'host': 0, 'data': b'dos entry, 19 bytes'},
                    {'name': b'notes\\todo.txt', 'data': b'the unix entry whose own name holds the backslash: 54'}])
elif case == 'duplicates':
    data = archive([{'name': b'dup.txt', 'data': b'first'}, {'name': b'dup.txt', 'data': b'the second one'}])
elif case == 'dos-folder':
    data = archive([{'name': b'x', 'host': 0, 'attr': 0x10, 'data': b'folder'},
                    {'name': b'x', 'host': 0, 'data': b'the file'}])
elif case == 'no-signature':
    data = archive([{'name': b'go.txt', 'data': bytes(range(256)) + b'0123456789', 'descriptor': 'nosig'},
                    {'name': b'signed.txt', 'data': b'signed', 'descriptor': 'sig'},
                    {'name': b'next.txt', 'data': b'next'}])
elif case == 'overlap':
    inner = {'name': b'inner.txt', 'data': b'x' * 300}
    outer = {'name': b'outer.txt', 'data': local(inner)}
    at = len(local(outer)) - len(outer['data'])
    records = central(outer, 0) + central(inner, at)
    body = local(outer)
    data = body + records + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2, 2, len(records), len(body), 0)
elif case == 'cut-comment':
    first = archive([{'name': b'file', 'data': b'four'}])
    data = first + archive([{'name': b'FILE', 'data': b'1'}], base=len(first), comment=b'short', comment_size=100)
elif case == 'not-utf8':
    data = archive([{'name': b'caf\xe9.txt', 'flags': 0x800, 'data': b'latin-1 name'}])
open(path, 'wb').write(data)
)";

// The tests build an archive with make, then run one of the two extraction workers on it and
// compare the messages and the files. Both workers write under the same out folder, so whatever
// one run leaves there is still present for the next unless it is removed in between.
struct ForeignZip : ArchiveTest {
  // The word picks the script's branch and also names the file, so "overlap" gives overlap.zip,
  // the name the whole-archive errors carry. A word without a branch leaves data unset: python3
  // stops on a NameError with the zip already created, but empty.
  std::string make(const std::string& which) {
    const std::string zip = path(which + ".zip");
    run_tool({"python3", "-c", MAKE_ZIP, which, zip});
    return zip;
  }
  std::vector<ProgressMessage> selected(const std::string& archive, std::vector<ExtractItem> items) {
    // Each item carries its own target path beside the common folder. The request is a local
    // captured by reference, so the worker must be done with it before run_worker returns.
    ExtractRequest request{archive, path("out"), std::move(items)};
    return run_worker([&](auto progress, auto control) {
      extract_selected_worker(std::move(progress), std::move(control), request);
    });
  }
  std::vector<ProgressMessage> whole(const std::string& archive) {
    return run_worker([&](auto progress, auto control) {
      extract_archive_worker(std::move(progress), std::move(control), archive, path("out"));
    });
  }
};

// Every file row, opened alone and by F5, gives its own record's bytes; `expected` holds them
// by row, in listing order.
void expect_rows_read_their_own(ForeignZip& test, const std::string& zip, const std::vector<std::string>& expected) {
  const ArchiveIndex index = read_archive_directory(zip).value();
  std::vector<std::string> opened;
  std::vector<ExtractItem> items;
  for (std::size_t i = 0; i < index.size(); ++i) {
    // Folders take no place in `expected`. In dos-folder, record 0 has the DOS directory attribute
    // 0x10 and no final slash in its name, so the only row left is record 1.
    if (index.records[i].is_dir) continue;
    // The listed name alone cannot tell two dup.txt rows apart, so the lookup name is built from
    // the record's index.
    const std::string name = lookup_name(index, i);
    opened.push_back(extracted(zip, name).value_or("failed"));
    // Targets are numbered because rows of the same name would write to one file. The count is
    // taken before the push and covers file rows only: in dos-folder, record 1 goes to out/0,
    // matching expected[0].
    items.push_back({name, test.path("out/" + std::to_string(items.size())), false, 0});
  }
  EXPECT_EQ(opened, expected) << zip;
  const auto messages = test.selected(zip, items);
  EXPECT_EQ(describe(messages.back()), fmt::format("Finished {} 0", expected.size())) << zip;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(read_file(test.path("out/" + std::to_string(i))), expected[i]) << zip << " row " << i;
  // The next call numbers its files from 0 again, and an old out/0 could pass for a new one.
  std::filesystem::remove_all(test.path("out"));
}

TEST_F(ForeignZip, EachRowReadsItsOwnRecord) {
  expect_rows_read_their_own(*this, make("hosts"),
                             {"dos entry, 19 bytes", "the unix entry whose own name holds the backslash: 54"});
  expect_rows_read_their_own(*this, make("duplicates"), {"first", "the second one"});
  expect_rows_read_their_own(*this, make("dos-folder"), {"the file"});
}

// Sizes that stand only in the data descriptors: a zip written to a pipe, LZMA, and a stored
// entry whose descriptor has no signature. Each opens alone and extracts by F5 whole.
TEST_F(ForeignZip, EntriesSizedOnlyByTheirDescriptors) {
  // The distinct ending shows up a read that stops early: the file has 70,008 bytes, more than 64
  // KiB.
  dir.write("src/a", std::string(70000, 'a') + "end of a");
  dir.write("src/b", "bee");
  // A pipe cannot be rewound, so zip cannot go back to fill in the local header and puts the sizes
  // after the data. Redirecting straight to a file would lose the case under test.
  run_tool({"sh", "-c", "zip -q -Z bzip2 - a b | cat > " + path("bzip2.zip")}, {}, path("src"));
  run_tool({"sh", "-c",
            "python3 -c \"import sys, zipfile\n"
            "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_LZMA) as z:\n"
            "    z.writestr('a', open('a', 'rb').read()); z.writestr('b', open('b', 'rb').read())\" | cat > " +
                path("lzma.zip")},
           {}, path("src"));
  const std::string a = read_file(path("src/a"));
  for (const std::string& zip : {path("bzip2.zip"), path("lzma.zip")}) {
    const auto got = extracted(zip, "a");
    // Says only "other bytes" on a mismatch, so as not to print 70,008 characters.
    EXPECT_TRUE(got && *got == a) << zip << ": " << (got ? "other bytes" : got.error());
    EXPECT_EQ(extracted(zip, "b").value_or("failed"), "bee") << zip;
    const auto messages = selected(zip, {{"a", path("out/a"), false, 0}, {"b", path("out/b"), false, 0}});
    EXPECT_EQ(describe(messages.back()), "Finished 2 0") << zip;
    EXPECT_EQ(read_file(path("out/b")), "bee");
    // Both archives hold a and b, so files left from the first would satisfy the checks on the
    // second.
    std::filesystem::remove_all(path("out"));
  }
  std::string go;
  // The same bytes as the script's range(256), including the zero byte, which appending one char
  // at a time keeps.
  for (int i = 0; i < 256; ++i) go += static_cast<char>(i);
  // The local header of go.txt says size 0 for 266 bytes of data. Its descriptor takes 12 bytes,
  // and that of signed.txt 16 with the signature.
  expect_rows_read_their_own(*this, make("no-signature"), {go + "0123456789", "signed", "next"});
}

// An entry whose data hold another entry: nothing of either is written, by any path.
TEST_F(ForeignZip, OverlappingEntriesAreRefusedBeforeAnyWrite) {
  // The data of outer.txt are the whole local entry of inner.txt: 30 + 9 + 300 = 339 bytes after a
  // 39-byte header. So outer spans bytes 0 to 378 and inner 39 to 378, each with a true size in
  // its own record.
  const std::string zip = make("overlap");
  const std::string refused = "overlaps another entry (possible zip bomb)";
  for (const char* name : {"outer.txt", "inner.txt"}) {
    auto bytes = extracted(zip, name);
    ASSERT_FALSE(bytes) << name;
    EXPECT_THAT(bytes.error(), HasSubstr(refused));
  }
  // Only inner.txt is asked for, yet it is refused: the check must also count entries that were
  // not selected.
  EXPECT_THAT(describe_with_texts(selected(zip, {{"inner.txt", path("out/inner.txt"), false, 0}})),
              ElementsAre("Planned 1 0", "Error inner.txt: inner.txt " + refused, "Finished 0 1"));
  EXPECT_THAT(describe_with_texts(whole(zip)),
              ElementsAre("Planned 2 0", "Error overlap.zip: outer.txt " + refused,
                          "Error overlap.zip: inner.txt " + refused, "Finished 0 2"));
  EXPECT_THAT(tree(path("out")), ElementsAre());
  // Set last, because the checks above expect the English text.
  UI_LANG = 2;
  EXPECT_THAT(extracted(zip, "inner.txt").error(), HasSubstr("chevauche une autre entree (bombe zip possible)"));
}

// GoogleTest finds PrintTo through the type's namespace, and PrintToString escapes unprintable
// bytes, so a failed match stays readable.
struct Shown {
  std::string name;
  std::string bytes;
  bool operator==(const Shown&) const = default;
  friend void PrintTo(const Shown& s, std::ostream* os) { *os << s.name << " = " << testing::PrintToString(s.bytes); }
};

// Failures become rows too: a refused listing gives one row with its reason, an unreadable entry
// the word "failed". A mismatch then prints the cause.
std::vector<Shown> shown(const std::string& zip) {
  std::vector<Shown> out;
  auto index = read_archive_directory(zip);
  if (!index) return {{"refused", index.error()}};
  for (std::size_t i = 0; i < index->size(); ++i)
    out.push_back({index->at(i).name, extracted(zip, lookup_name(*index, i)).value_or("failed")});
  return out;
}

// Data before a zip64 archive, and a last end record whose comment runs past the file: the
// archive other readers show is the one listed.
TEST_F(ForeignZip, ShiftedZip64AndACommentCutShort) {
  dir.write("src/a.txt", "zip64 entry");
  // The -fz option forces the ZIP64 records, which so small a file would not need.
  run_tool({"zip", "-q", "-fz", path("plain64.zip"), "a.txt"}, {}, path("src"));
  const std::string plain = read_file(path("plain64.zip"));
  // The stored offsets stay as they were while everything moves by 14 bytes: the entry recorded at
  // 0 now starts at 14.
  dir.write("junk.zip", std::string(14, 'j') + plain);
  // An executable in front, as in a self-extracting archive, gives a shift that depends on that
  // file's size.
  dir.write("stub.zip", read_file("/usr/bin/true") + plain);
  for (const char* zip : {"junk.zip", "stub.zip"}) {
    EXPECT_THAT(shown(path(zip)), ElementsAre(Shown{"a.txt", "zip64 entry"})) << zip;
    std::filesystem::remove_all(path("out"));
    EXPECT_EQ(describe(whole(path(zip)).back()), "Finished 1 0") << zip;
    EXPECT_EQ(read_file(path("out/a.txt")), "zip64 entry") << zip;
  }
  // The file holds two archives in a row. The second has offsets right for the joined file, but
  // declares a 100-byte comment where 5 bytes follow; the first has a well-formed end record in
  // mid-file. Only the second's entry may be listed.
  EXPECT_THAT(shown(make("cut-comment")), ElementsAre(Shown{"FILE", "1"}));
}

// A Unix entry flagged UTF-8 whose name is not: listed and extracted by its bytes.
TEST_F(ForeignZip, AFlaggedNameThatIsNotUtf8KeepsItsBytes) {
  // The byte E9 opens a three-byte UTF-8 sequence, but a dot follows, so the name contradicts its
  // 0x800 flag.
  const std::string zip = make("not-utf8");
  EXPECT_THAT(shown(zip), ElementsAre(Shown{"caf\xe9.txt", "latin-1 name"}));
  EXPECT_EQ(describe(whole(zip).back()), "Finished 1 0");
  EXPECT_EQ(read_file(path("out/caf\xe9.txt")), "latin-1 name");
}

}  // namespace
}  // namespace bl::test
