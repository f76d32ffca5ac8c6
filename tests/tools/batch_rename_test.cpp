/*
 * Checks the batch rename planner against real folders: which new names the options give and which
 * of them are marked as conflicts. A test makes items on disk, wraps their paths in a form,
 * changes the form's options and calls plan(), which computes on the test's own thread and
 * installs the result. new_names() and conflicts() then flatten the plan into lists to compare
 * with the expected ones. The plan is a snapshot, so plan() must run again after a change to the
 * options or the disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>

#include "support/exfat_mount.h"
#include "support/temp_dir.h"
#include "tools/batch_rename.h"

namespace bl {
namespace {

// Items made on disk (a trailing "/" makes a folder), the options changed by `setup`.
struct PlanCase {
  // Shown by SCOPED_TRACE when a case fails, to tell which row of the table it was.
  const char* what;
  std::vector<std::string> items;
  std::function<void(RenameOptions&)> setup;
  std::vector<std::string> expected;
};

// A fresh temporary folder per case, so that names left by one case cannot be taken names in the
// next.
struct Folder {
  TempDir dir;
  std::vector<std::string> make(const std::vector<std::string>& items) const {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
      // The slash is only a marker and is cut before the folder is made: "dir.d/" becomes the
      // folder dir.d. Paths come back in the order of the items, which the flags in form() and the
      // expected lists depend on.
      if (item.ends_with('/')) paths.push_back(dir.mkdir(item.substr(0, item.size() - 1)).string());
      else paths.push_back(dir.write(item, "x").string());
    }
    return paths;
  }
  // Folder flags as the listing's rows give them.
  BatchRenameForm form(const std::vector<std::string>& items) const {
    // The three lists run in parallel, one entry per item. No entry is a link, because make()
    // creates only files and folders.
    RenameItems listed;
    listed.paths = make(items);
    for (const std::string& item : items) {
      listed.folders.push_back(item.ends_with('/'));
      listed.links.push_back(false);
    }
    return new_batch_rename(std::move(listed), Side::Left);
  }
};

// Takes paths as they are and leaves the folder and link flags empty; the tests use it for plain
// files and for "/".
BatchRenameForm form_of(std::vector<std::string> paths) {
  RenameItems items;
  items.paths = std::move(paths);
  return new_batch_rename(std::move(items), Side::Left);
}

const std::vector<std::string>& paths(const BatchRenameForm& form) { return form.items->paths; }

// The plan of the options, as the dialog's worker makes it (run here).
void plan(BatchRenameForm& form) {
  // The flag asks the computation to stop when true. It stays false here, so the plan runs to its
  // end and the result can be dereferenced.
  const std::atomic<bool> running{false};
  install_plan(form, form.options, *plan_batch_rename(*form.items, form.options, running));
}

std::vector<std::string> new_names(const BatchRenameForm& form) {
  std::vector<std::string> names;
  for (const RenamePlanItem& item : form.plan) names.push_back(item.new_name);
  return names;
}

std::vector<bool> conflicts(const BatchRenameForm& form) {
  std::vector<bool> marks;
  for (const RenamePlanItem& item : form.plan) marks.push_back(item.conflict);
  return marks;
}

// Captures by copy, as the returned function is kept in a case table and runs long after these
// parameters are gone. Matching ignores case unless the last argument says otherwise.
auto finds(std::string find, std::string replace, bool regex, bool case_sensitive = false) {
  return [=](RenameOptions& f) {
    f.find = find;
    f.replace = replace;
    f.use_regex = regex;
    f.case_sensitive = case_sensitive;
  };
}

// Switches numbering on as well as setting its values, so a case needs no further option. The
// arguments are copied for the same reason as in finds().
auto numbers(std::int64_t start, std::int64_t step, std::size_t digits,
             NumberPosition at = NumberPosition::AfterName) {
  return [=](RenameOptions& f) {
    f.numbering = true;
    f.start = start;
    f.step = step;
    f.digits = digits;
    f.number_position = at;
  };
}

// The accented lower-case prefix and suffix show that the case change applies to the name alone:
// upper case turns "straße" into "STRASSE" but leaves "pré_" and "_sü" as they are.
auto cased(NameCase name_case) {
  return [=](RenameOptions& f) {
    f.name_case = name_case;
    f.prefix = "pré_";
    f.suffix = "_sü";
  };
}

// Gives a.txt to l.txt, enough for a count from 1 to pass from one digit to two.
std::vector<std::string> twelve() {
  std::vector<std::string> items;
  for (char c = 'a'; c < 'a' + 12; ++c) items.push_back(std::string(1, c) + ".txt");
  return items;
}

// Group references take the longest run of letters, digits and underscores as the group's name. On
// "img42", "$1a" asks for a group called 1a, which does not exist and gives nothing, so "img" is
// left; "${1}a" ends the name at the brace and gives "img42a". A pattern that fails to compile,
// such as "(", is searched for as plain text, so "a(b(" becomes "a_b_".
TEST(BatchRenamePlan, NewNames) {
  // The width of a number includes its sign: -5 at three digits is "-05", and 10 counted down by 5
  // at two digits runs 10, 05, 00, -5. Widths are held between 1 and 8, and a number wider than
  // asked is written in full. An extension starts at the last dot, so "archive.tar.gz" takes its
  // suffix before ".gz", while ".profile" and folders have none and take it at the end.
  const std::vector<PlanCase> cases = {
      {"defaults change nothing but a trailing dot",
       {"a.txt", "archive.tar.gz", ".profile", "notes.", "dir.d/"},
       [](RenameOptions&) {},
       {"a.txt", "archive.tar.gz", ".profile", "notes", "dir.d"}},
      {"a folder has no extension",
       {"My.Photos/", "My.Photos.jpg", "archive.tar.gz", ".profile"},
       [](RenameOptions& f) { f.suffix = "_old"; },
       {"My.Photos_old", "My.Photos_old.jpg", "archive.tar_old.gz", ".profile_old"}},
      {"a pattern that does not compile is literal", {"a(b(.txt"}, finds("(", "_", true), {"a_b_.txt"}},
      {"group by number", {"img42.png"}, finds("(\\d+)", "n$1", true), {"imgn42.png"}},
      {"the longest run names the group", {"img42.png"}, finds("(\\d+)", "$1a", true), {"img.png"}},
      {"braces end the name", {"img42.png"}, finds("(\\d+)", "${1}a", true), {"img42a.png"}},
      {"named groups, $$ and a lone dollar",
       {"img42.png"},
       finds("(?P<num>\\d+)", "[$num|$0|$$|$|${num]", true),
       {"img[42|42|$|$|${num].png"}},
      {"an empty match after a match is skipped", {"baaac.txt"}, finds("a*", "-", true), {"-b-c-.txt"}},
      {"patterns ignore case unless told", {"IMG1.png", "img2.png"}, finds("img", "p", true), {"p1.png", "p2.png"}},
      {"patterns with case", {"IMG1.png", "img2.png"}, finds("img", "p", true, true), {"IMG1.png", "p2.png"}},
      {"text ignoring case keeps what lies between", {"AbcaB.txt"}, finds("ab", "X", false), {"XcX.txt"}},
      {"text with case", {"AbcaB.txt"}, finds("ab", "X", false, true), {"AbcaB.txt"}},
      {"the find touches the stem only", {"ab.ab"}, finds("ab", "X", false), {"X.ab"}},
      {"sigmas match one by one", {"ΟΔΟΣ.txt"}, finds("οδοσ", "road", false), {"road.txt"}},
      {"a dotted capital I is matched whole", {"xİy.txt", "xİz.txt"}, finds("İy", "_", false), {"x_.txt", "xİz.txt"}},
      {"no match inside one character's mapping", {"xİy.txt"}, finds("xi", "_", false), {"xİy.txt"}},
      {"upper: full mappings, the stem only",
       {"straße.jpg", "ǆ.txt"},
       cased(NameCase::Upper),
       {"pré_STRASSE_sü.jpg", "pré_Ǆ_sü.txt"}},
      {"lower: final sigma, dotted I", {"ΟΔΟΣ ΟΔΟΣ.TXT", "İSTANBUL.TXT"}, cased(NameCase::Lower),
       {"pré_οδος οδος_sü.TXT", "pré_i\u0307stanbul_sü.TXT"}},
      {"title case",
       {"o'neil.txt", "2ND_place.txt", "ÉTÉ été.txt", "ßa-ǆb.txt"},
       cased(NameCase::Title),
       {"pré_O'Neil_sü.txt", "pré_2nd_Place_sü.txt", "pré_Été Été_sü.txt", "pré_SSa-Ǆb_sü.txt"}},
      {"twelve items at two digits", twelve(), numbers(1, 1, 2),
       {"a01.txt", "b02.txt", "c03.txt", "d04.txt", "e05.txt", "f06.txt", "g07.txt", "h08.txt", "i09.txt", "j10.txt",
        "k11.txt", "l12.txt"}},
      {"one digit is never cut", twelve(), numbers(1, 1, 1),
       {"a1.txt", "b2.txt", "c3.txt", "d4.txt", "e5.txt", "f6.txt", "g7.txt", "h8.txt", "i9.txt", "j10.txt",
        "k11.txt", "l12.txt"}},
      {"the sign counts in the width", {"a", "b", "c", "d"}, numbers(10, -5, 2), {"a10", "b05", "c00", "d-5"}},
      {"three digits", {"a"}, numbers(-5, 1, 3), {"a-05"}},
      {"digits 0 reads as 1", {"a", "b"}, numbers(7, 1, 0), {"a7", "b8"}},
      {"digits 9 reads as 8", {"a"}, numbers(7, 1, 9), {"a00000007"}},
      {"the number wraps around", {"a", "b"}, numbers(std::numeric_limits<std::int64_t>::max(), 1, 1),
       {"a9223372036854775807", "b-9223372036854775808"}},
      {"before the name, after the prefix",
       {"photo.jpg", "scan.txt"},
       [](RenameOptions& f) {
         // numbers() only returns a setter, so it is called on `f` at once. The number then sits
         // between prefix and name: "p_" + "01" + "photo".
         numbers(1, 1, 2, NumberPosition::BeforeName)(f);
         f.prefix = "p_";
       },
       {"p_01photo.jpg", "p_02scan.txt"}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    BatchRenameForm form = folder.form(c.items);
    c.setup(form.options);
    plan(form);
    EXPECT_EQ(new_names(form), c.expected);
    // Must stop the test on a mismatch, as the loop below indexes both lists by the same position.
    ASSERT_EQ(form.plan.size(), paths(form).size());
    // Row i of the plan has to belong to item i, since the expected names are matched by position
    // alone.
    for (std::size_t i = 0; i < form.plan.size(); ++i) EXPECT_EQ(form.plan[i].path, paths(form)[i]);
  }
}

// A conflict is a new name that is not usable, is wanted twice or is already on disk. Both sides
// of a clash are marked, even an item that keeps its name: with "A" replaced by "a", A.txt wants
// a.txt, which the unchanged a.txt holds, so both rows are true.
TEST(BatchRenamePlan, ConflictMarks) {
  struct ConflictCase {
    const char* what;
    std::vector<std::string> items;
    std::function<void(RenameOptions&)> setup;
    std::vector<bool> expected;
  };
  // At 260 bytes it is over the limit of 255 before the extension is added.
  const std::string long_name(260, 'n');
  // In the row from "a" to "c" both items are selected, and c still counts as taken because it is
  // not itself renamed away.
  const std::vector<ConflictCase> cases = {
      {"defaults mark nothing", {"a.txt", "b", "notes."}, [](RenameOptions&) {}, {false, false, false}},
      {"two equal new names", {"a1.txt", "a2.txt", "b.txt"}, finds("\\d", "", true), {true, true, false}},
      {"an unchanged item and one taking its name", {"a.txt", "A.txt"}, finds("A", "a", false, true), {true, true}},
      {"a selected item's name is still taken", {"a", "c"}, finds("a", "c", false), {true, true}},
      {"an unselected item's name is taken", {"a"}, finds("a", "taken", false), {true}},
      {"a slash", {"a.txt"}, finds("a", "x/y", false), {true}},
      {"nothing left", {"a"}, finds("a", "", false), {true}},
      {"a dot", {"a"}, finds("a", ".", false), {true}},
      {"two dots", {"a"}, finds("a", "..", false), {true}},
      {"over 255 bytes", {"a.txt"}, finds("a", long_name, false), {true}},
  };
  for (const ConflictCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    // On disk but not among the items, for the case of a name held by an unselected file.
    folder.dir.write("taken", "");
    BatchRenameForm form = folder.form(c.items);
    c.setup(form.options);
    plan(form);
    EXPECT_EQ(conflicts(form), c.expected);
    // The form's own flag must be set exactly when at least one row is marked, so the expected
    // marks are compared with a list of the same length that is all false.
    EXPECT_EQ(form.conflict, c.expected != std::vector<bool>(c.expected.size(), false));
  }
}

// Ab1.txt to Ab.txt and ab2.txt to ab.txt: one name on a disk that ignores letter case (the
// second rename would find the first's file), two names on one that does not.
TEST(BatchRenamePlan, NamesThatDifferOnlyInCaseConflictOnADiskThatFoldsCase) {
  TempDir dir;
  // Declared after `dir`, so the mount is gone before the folder is removed.
  const ExfatMount exfat(dir);
  if (!exfat.mounted()) GTEST_SKIP() << exfat.skip_reason;
  TempDir plain;
  for (const std::filesystem::path& folder : {exfat.path(), plain.path()}) {
    // The same files and options run on both disks; only the expected marks depend on this.
    const bool folds = folder == exfat.path();
    SCOPED_TRACE(folds ? "exFAT" : "case-sensitive");
    std::vector<std::string> made;
    for (const char* name : {"Ab1.txt", "ab2.txt", "cd3.txt"}) {
      std::ofstream(folder / name) << "x";
      made.push_back((folder / name).string());
    }
    BatchRenameForm form = form_of(made);
    finds("\\d", "", true)(form.options);
    plan(form);
    // The names must agree on both disks before the marks mean anything: dropping the digits
    // leaves Ab.txt and ab.txt, which clash only where case is folded.
    ASSERT_EQ(new_names(form), (std::vector<std::string>{"Ab.txt", "ab.txt", "cd.txt"}));
    EXPECT_EQ(conflicts(form), (std::vector<bool>{folds, folds, false}));
  }
}

// On a disk that folds case, zeta.md to ZETA.md finds the file itself under its new name: no
// conflict, whichever driver numbers the look-ups; on a case-sensitive disk a real ZETA.md
// beside it is one.
TEST(BatchRenamePlan, AChangeOfCaseOnlyIsTheItemItselfOnADiskThatFoldsCase) {
  on_each_exfat_driver([](const ExfatMount& exfat) {
    TempDir plain;
    // Written to the case-sensitive folder only, and before beta.md, so that the two exist there
    // side by side.
    std::ofstream(plain.path() / "BETA.md") << "another file";
    for (const std::filesystem::path& folder : {exfat.path(), plain.path()}) {
      const bool folds = folder == exfat.path();
      SCOPED_TRACE(folds ? "exFAT" : "case-sensitive");
      std::vector<std::string> made;
      for (const char* name : {"zeta.md", "beta.md", "Gamma.md"}) {
        std::ofstream(folder / name) << name;
        made.push_back((folder / name).string());
      }
      BatchRenameForm form = form_of(made);
      form.options.name_case = NameCase::Upper;
      plan(form);
      ASSERT_EQ(new_names(form), (std::vector<std::string>{"ZETA.md", "BETA.md", "GAMMA.md"}));
      // Only beta.md depends on the disk: its new name BETA.md belongs to the other file in the
      // plain folder, but to itself on exFAT. The other two have no such neighbour and are free on
      // both.
      EXPECT_EQ(conflicts(form), (std::vector<bool>{false, !folds, false}));
      EXPECT_FALSE(form.conflict && folds) << "Apply stays enabled";
    }
  });
}

// A taken name is marked, and a link to a folder keeps its whole name like the folder.
TEST(BatchRenamePlan, TakenNamesAndLinksToFolders) {
  Folder folder;
  folder.dir.write("taken", "");
  folder.dir.mkdir("real.d");
  // One link leads to a folder and the next to a file, both with a dot in the name, so the place
  // of the suffix shows which kind the planner took each for.
  ASSERT_EQ(::symlink((folder.dir.str() + "/real.d").c_str(), (folder.dir.str() + "/link.d").c_str()), 0);
  ASSERT_EQ(::symlink((folder.dir.str() + "/taken").c_str(), (folder.dir.str() + "/file.d").c_str()), 0);
  RenameItems items;
  items.paths = {folder.make({"a"})[0], folder.dir.str() + "/link.d", folder.dir.str() + "/file.d"};
  // The link to a folder is flagged as a link and not as a folder, so the planner has to look at
  // its target to know that ".d" is no extension there: the result is link.d_x, against file_x.d
  // for the link to a file.
  items.folders = {false, false, false};
  items.links = {false, true, true};
  BatchRenameForm form = new_batch_rename(std::move(items), Side::Left);
  // Of the three names only "a" contains the searched letter; the links change by the suffix
  // alone.
  form.options.find = "a";
  form.options.replace = "taken";
  form.options.suffix = "_x";
  plan(form);
  EXPECT_EQ(new_names(form), (std::vector<std::string>{"taken_x", "link.d_x", "file_x.d"}));
  EXPECT_EQ(conflicts(form), (std::vector<bool>{false, false, false}));
  // Without the suffix the first item wants "taken", which is on disk, while the links are back to
  // their own names and are not marked.
  form.options.suffix.clear();
  plan(form);
  EXPECT_EQ(conflicts(form), (std::vector<bool>{true, false, false}));
}

// A computation no longer wanted stops and gives no plan.
TEST(BatchRenamePlan, AStoppedComputationGivesNoPlan) {
  Folder folder;
  const BatchRenameForm form = folder.form({"a", "b"});
  // Already true before the start, so the planner has to notice it and return an empty result
  // instead of a partial plan.
  const std::atomic<bool> stopped{true};
  EXPECT_FALSE(plan_batch_rename(*form.items, form.options, stopped));
}

TEST(BatchRenamePlan, ANameOfExactly255BytesIsAllowed) {
  Folder folder;
  BatchRenameForm form = folder.form({"a.txt"});
  // "a.txt" has 5 bytes, so 250 more make 255 exactly; the one added further down makes 256 and
  // must be marked.
  form.options.suffix = std::string(255 - 5, 's');
  plan(form);
  EXPECT_EQ(form.plan[0].new_name.size(), 255u);
  EXPECT_FALSE(form.plan[0].conflict);
  form.options.suffix += "s";
  plan(form);
  EXPECT_TRUE(form.plan[0].conflict);
}

TEST(BatchRenamePlan, ADanglingLinkTakesItsName) {
  Folder folder;
  BatchRenameForm form = folder.form({"a"});
  // The target is never created. A look-up that followed the link would find nothing and call "b"
  // free, though the name is in use.
  ASSERT_EQ(::symlink((folder.dir.str() + "/nowhere").c_str(), (folder.dir.str() + "/b").c_str()), 0);
  form.options.find = "a";
  form.options.replace = "b";
  plan(form);
  EXPECT_TRUE(form.plan[0].conflict);
}

TEST(BatchRenamePlan, MarksFollowTheDiskAsOfTheComputation) {
  Folder folder;
  BatchRenameForm form = folder.form({"a"});
  form.options.suffix = "2";
  plan(form);
  EXPECT_FALSE(form.plan[0].conflict);
  // Takes the planned name after the plan was made. The old plan keeps its mark, and only the next
  // plan() sees the new file.
  folder.dir.write("a2", "");
  EXPECT_FALSE(form.plan[0].conflict);
  plan(form);
  EXPECT_TRUE(form.plan[0].conflict);
}

TEST(BatchRenamePlan, ChangedPairsSkipUnchangedItemsAndKeepOrder) {
  Folder folder;
  // Two of the four change: a.txt by the replacement, and "notes." by losing its trailing dot,
  // which happens without any option.
  BatchRenameForm form = folder.form({"b.txt", "a.txt", "notes.", "c.txt"});
  form.options.find = "a";
  form.options.replace = "z";
  plan(form);
  const auto pairs = changed_renames(form.plan);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], (std::pair{paths(form)[1], std::string("z.txt")}));
  EXPECT_EQ(pairs[1], (std::pair{paths(form)[2], std::string("notes")}));
  // The cursor steps through the same two changes one at a time; the fourth call checks that it
  // stays at the end once it has got there.
  RenameCursor cursor{form.plan};
  EXPECT_TRUE(next_changed_rename(cursor));
  EXPECT_TRUE(next_changed_rename(cursor));
  EXPECT_FALSE(next_changed_rename(cursor));
  EXPECT_FALSE(next_changed_rename(cursor));
}

// A name that is not UTF-8 is shown with U+FFFD; it is renamed only when an option changes it.
TEST(BatchRenamePlan, ANameThatIsNotUtf8KeepsItsBytesUntilChanged) {
  Folder folder;
  // The two names differ in a single byte that is not valid UTF-8, so both are shown as the same
  // text.
  BatchRenameForm form = folder.form({"caf\xE9.txt", "caf\xE8.txt"});
  plan(form);
  EXPECT_EQ(new_names(form), (std::vector<std::string>{"caf\uFFFD.txt", "caf\uFFFD.txt"}));
  EXPECT_EQ(conflicts(form), (std::vector<bool>{false, false}));
  // Equal shown names are neither a conflict nor a change as long as the options leave the items
  // alone.
  EXPECT_TRUE(changed_renames(form.plan).empty());
  form.options.prefix = "x";
  plan(form);
  EXPECT_EQ(conflicts(form), (std::vector<bool>{true, true}));
}

TEST(BatchRenamePlan, APathWithoutANameIsAlwaysInConflict) {
  // The root path has no last component to rename, so its new name is empty.
  BatchRenameForm form = form_of({"/"});
  plan(form);
  ASSERT_EQ(form.plan.size(), 1u);
  EXPECT_EQ(form.plan[0].new_name, "");
  EXPECT_TRUE(form.plan[0].conflict);
  // The item still counts as changed, so the conflict mark is what tells it apart from a usable
  // rename.
  EXPECT_EQ(changed_renames(form.plan).size(), 1u);
}

}  // namespace
}  // namespace bl
