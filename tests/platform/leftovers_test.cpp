#include "platform/leftovers.h"

#include "platform/atomic_file.h"
#include "support/held_child.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace bl {

namespace {
namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

}  // namespace

TEST(Leftovers, SiblingsAreNamedWithTheirMakerAndKnownByIt) {
  const pid_t self = ::getpid();
  const std::string long_name(300, 'n');
  for (const auto& [name, tag, suffix] : {std::tuple{"a.txt", ".brisklane-", ".tmp"}, {"a.txt", ".brisklane-tmp-", ""},
                                          {"a.txt", ".", ""}, {long_name.c_str(), ".brisklane-", ".part"}}) {
    const std::string made = random_sibling_name(name, tag, suffix);
    EXPECT_LE(made.size(), 255u) << made;
    EXPECT_NE(made.find(std::to_string(self) + "-"), std::string::npos) << made;
    EXPECT_TRUE(is_temp_sibling_of(made, self)) << made;
    EXPECT_FALSE(is_temp_sibling_of(made, self + 1)) << made;
  }
  const struct {
    std::string name;
    bool ours;  // of process 42
  } cases[] = {
      {".a.txt.brisklane-tmp-42.Ab3dE9", true},  // the editor's save: its tag ends in the id
      {".a.txt.brisklane-42-abcdefghij12.tmp", true},
      {".a.txt.42-abcdefghij12", true},
      {".a.txt.brisklane-420-abcdefghij12.tmp", false},  // another process
      {".a.txt.brisklane-142-abcdefghij12.tmp", false},
      {"a.txt.brisklane-42-abcdefghij12.tmp", false},  // not hidden: a user's file
      {".a.txt.brisklane-42-abcdefghij1.tmp", false},
      {".a.txt.brisklane-42-abcdefghiJ12.tmp", false},
      {".a.txt.brisklane-42-abcdefghij12x", false},
      {".backup-42.Ab3dE9", false},  // a tag that is not the program's
      {".a.txt.XXXXXX", false},      // the configuration's own, cleaned by its loader
  };
  for (const auto& c : cases) EXPECT_EQ(is_temp_sibling_of(c.name, 42), c.ours) << c.name;
}

// Two runs write into one folder; one is killed -9 midway, the other still runs. Start-up then
// removes what the killed one left and nothing of the live one's, nor of the user's.
TEST(Leftovers, WhatAKilledRunLeftGoesAndALiveRunsStays) {
  TempDir dir;
  const fs::path records = dir.path() / "state/brisklane/unfinished";
  const fs::path work = dir.mkdir("work");
  dir.write("work/.a.txt.brisklane-1-abcdefghij12.tmp", "another run's, not in any record of ours");
  dir.write("work/a.txt", "the user's");
  const auto writer = [&](const std::string& name) {
    return fork_held([&, name](const std::function<void()>& hold) {
      set_leftover_records_folder(records.string());
      note_temp_folder_at(::open(work.c_str(), O_RDONLY | O_DIRECTORY));
      std::ofstream(work / random_sibling_name(name, ".brisklane-", ".tmp")) << "half";
      const fs::path folder = work / random_sibling_name(name, ".brisklane-", ".tmp");  // a restored folder's
      fs::create_directory(folder);
      std::ofstream(folder / "inside") << "half";
      hold();
    });
  };
  const pid_t killed = writer("killed");
  const pid_t live = writer("live");
  ASSERT_GT(killed, 0);
  ASSERT_GT(live, 0);
  const std::set<std::string> before = names_in(work);
  ASSERT_EQ(before.size(), 2u + 2u + 2u);
  ASSERT_TRUE(kill_and_reap(killed));

  const LeftoversRemoved removed = remove_leftovers(records.string());
  EXPECT_EQ(removed.records, 1u);
  EXPECT_EQ(removed.temporaries, 2u);
  std::set<std::string> expected;
  for (const auto& name : before)
    if (!is_temp_sibling_of(name, killed)) expected.insert(name);
  EXPECT_EQ(names_in(work), expected);
  EXPECT_EQ(names_in(records), std::set<std::string>{std::to_string(live) + ".folders"});

  ASSERT_TRUE(kill_and_reap(live));
  EXPECT_EQ(remove_leftovers(records.string()).temporaries, 2u);
  EXPECT_EQ(names_in(work), (std::set<std::string>{".a.txt.brisklane-1-abcdefghij12.tmp", "a.txt"}));
  EXPECT_TRUE(names_in(records).empty());
}

}  // namespace bl
