/*
 * Checks which route a copy or move between two panes takes, or with which text it is refused, and
 * which files an extraction writes where. transfer_route decides from the kinds and paths of both
 * tabs, and destination_refusal looks at the selected paths. For an archive, the selected rows go
 * through selected_archive_rows to extract_items, which turns them into inner paths and targets. A
 * last test covers trimming Unicode white space. No server or archive file is opened: remote tabs
 * use a fake file system and archive tabs get their entries from the test.
 */
#include "pane/pane_actions.h"
#include "pane_fixture.h"
#include "support/fake_remote_fs.h"

#include <gtest/gtest.h>

namespace bl {

namespace {

// The numeric order shows in the trace of the kind table, where from is the tens digit: Remote to
// Archive prints 12.
enum class Kind { Local, Remote, Archive };

TabState tab_of(Kind kind, std::string path) {
  switch (kind) {
    case Kind::Remote: return remote_tab(std::make_shared<FakeRemoteFs>(), std::move(path));
    case Kind::Archive: return archive_tab("/tmp/a.zip", {}, std::move(path));
    case Kind::Local: break;
  }
  return unlisted_tab(std::move(path));
}

// Turns a plan into one string, the English refusal or a route word, so that a table can hold both
// outcomes in one column.
std::string outcome(const TransferPlan& plan) {
  if (const auto* refusal = std::get_if<TransferRefusal>(&plan)) return refusal->text.en;
  switch (std::get<TransferRoute>(plan)) {
    case TransferRoute::Local: return "local";
    case TransferRoute::Upload: return "upload";
    case TransferRoute::Download: return "download";
    case TransferRoute::Extract: return "extract";
  }
  // Reached only by a route value outside the enum; the empty text then matches no row of the
  // table.
  return {};
}

}  // namespace

// All nine pairs are listed. With neither side local, copy and move are refused alike. A local
// source cannot go into an archive either way. Between local and the other kinds only copying
// works, and a move is refused with the advice to copy and delete. Local to local allows both.
TEST(TransferPlan, KindTableForCopyAndMove) {
  const std::string direct = "Direct copy between two remote or archive locations is not supported. Go through a local folder.";
  const std::string into = "Cannot copy into an archive (read-only browsing). Use \"Compress\" to create an archive.";
  const std::string move = "Move not supported between local and remote/archive. Use Copy (F5) then delete the source separately.";
  struct Case {
    Kind from, to;
    std::string copy, moved;
  } cases[] = {
      {Kind::Remote, Kind::Remote, direct, direct},   {Kind::Remote, Kind::Archive, direct, direct},
      {Kind::Remote, Kind::Local, "download", move},  {Kind::Archive, Kind::Remote, direct, direct},
      {Kind::Archive, Kind::Archive, direct, direct}, {Kind::Archive, Kind::Local, "extract", move},
      {Kind::Local, Kind::Archive, into, into},       {Kind::Local, Kind::Remote, "upload", move},
      {Kind::Local, Kind::Local, "local", "local"},
  };
  for (const Case& c : cases) {
    // The two paths differ, so the same-folder refusal, which comes before the kinds, cannot hide
    // the result.
    TabState source = tab_of(c.from, "/src");
    TabState destination = tab_of(c.to, "/dst");
    SCOPED_TRACE(static_cast<int>(c.from) * 10 + static_cast<int>(c.to));
    EXPECT_EQ(outcome(transfer_route(source, destination, false)), c.copy);
    EXPECT_EQ(outcome(transfer_route(source, destination, true)), c.moved);
  }
}

TEST(TransferPlan, SameFolderAndDescendantRefused) {
  const std::string same = SAME_FOLDER_REFUSAL.en;
  // Same folder wins over every kind, even between two remote tabs.
  TabState remote = tab_of(Kind::Remote, "/r/x");
  // The trailing slash does not make it another folder. Without the same-folder rule this pair
  // would get the refusal for two remote tabs.
  EXPECT_EQ(outcome(transfer_route(remote, tab_of(Kind::Remote, "/r/x/"), false)), same);
  EXPECT_EQ(outcome(transfer_route(tab_of(Kind::Local, "/l"), tab_of(Kind::Local, "/l"), true)), same);
  // Into a selected folder or below it.
  const std::optional<Text> into = destination_refusal({"/l/z", "/l/a"}, "/l/a/b");
  // "/l/a/b" lies below the second selected path, so one match among several is enough. The
  // assertion has to stop the test here, as the next line reads the value.
  ASSERT_TRUE(into);
  EXPECT_STREQ(into->en, INTO_DESCENDANT_REFUSAL.en);
  // A sibling that only shares a prefix is fine.
  EXPECT_FALSE(destination_refusal({"/l/a"}, "/l/ab"));
}

// Escaping names stay, for the job to refuse and report.
TEST(ExtractItems, FolderFollowedByItsEntries) {
  // "ab/z" begins with the letter of the selected folder "a" but lies outside it, so it must not
  // appear in the result.
  std::vector<ArchiveEntry> entries{{"a/", 0, {}, true},      {"a/x.txt", 3, {}, false}, {"b.txt", 1, {}, false},
                                    {"a/../../evil", 1, {}, false}, {"a/sub/", 0, {}, true}, {"a/sub/y", 1, {}, false},
                                    {"ab/z", 1, {}, false},         {"a/c:d", 1, {}, false}, {"x:y.txt", 1, {}, false}};
  TabState tab = archive_tab("/tmp/a.zip", entries, std::string(ARCHIVE_ROOT));
  auto row = [](std::string name, bool is_dir) {
    PaneEntry entry = make_row(name, is_dir);
    entry.folder = std::make_shared<const std::string>(ARCHIVE_ROOT);
    return entry;
  };
  PaneEntry folder = row("a", true);
  PaneEntry file = row("b.txt", false);
  PaneEntry unselected = row("ab", true);
  // On Linux ":" is an ordinary character in a name.
  PaneEntry colon = row("x:y.txt", false);
  // The row "ab" is in the tab but is not passed on as selected, so nothing of it is extracted.
  tab.entries = {folder, unselected, file, colon};
  auto items = extract_items(*std::get_if<ArchiveView>(&tab.location), tab.path,
                             selected_archive_rows(tab, {entry_path(folder), entry_path(file), entry_path(colon)}), "/out");
  std::vector<std::string> got;
  for (const ExtractItem& item : items) got.push_back(item.inner_path + ">" + item.target + (item.is_dir ? " (d)" : ""));
  // The items follow the selected rows, with a folder ahead of its contents. The folder "a"
  // appears once, from its row, and its own entry "a/" is not repeated. A subfolder entry keeps
  // its trailing slash in both paths.
  EXPECT_EQ(got, (std::vector<std::string>{"a>/out/a (d)", "a/x.txt>/out/a/x.txt", "a/../../evil>/out/a/../../evil",
                                           "a/sub/>/out/a/sub/ (d)",
                                           "a/sub/y>/out/a/sub/y", "a/c:d>/out/a/c:d", "b.txt>/out/b.txt",
                                           "x:y.txt>/out/x:y.txt"}));
}

// No-break space, em space and ideographic space take several bytes each and must go as whole
// characters. The space inside the text stays, and a text of spaces only becomes empty.
TEST(TrimWhiteSpace, UnicodeSpacesAtBothEnds) {
  EXPECT_EQ(trim_white_space("  \t\u00a0né e\u3000\n"), "né e");
  EXPECT_EQ(trim_white_space(" \u2003 "), "");
  EXPECT_EQ(trim_white_space("x"), "x");
}

}  // namespace bl
