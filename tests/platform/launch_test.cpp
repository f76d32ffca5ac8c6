#include "platform/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/channel.h"
#include "core/text.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

fs::path script(const TempDir& dir, const std::string& relative, const std::string& body) {
  const fs::path path = dir.write(relative, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// What a started program wrote, once it has (the script renames its record into place).
std::string wait_for(const fs::path& file) {
  wait_until([&] { return fs::exists(file); });
  return read_file(file);
}

}  // namespace

TEST(Launch, FindsAProgramOnlyInAbsolutePathEntries) {
  TempDir dir;
  script(dir, "relative/tool", "");
  dir.write("plain/tool", "not executable");
  const fs::path real = script(dir, "bin/tool", "");
  dir.mkdir("folder/tool");
  const ScopedWorkingFolder in_dir(dir.path());
  const std::string path = "relative::" + dir.str() + "/plain:" + dir.str() + "/folder:" + dir.str() + "/bin";
  EXPECT_EQ(find_program("tool", path), real.string());
  EXPECT_FALSE(find_program("tool", "relative"));
  EXPECT_FALSE(find_program("../bin/tool", dir.str() + "/relative"));
  EXPECT_FALSE(find_program("tool", ""));
}

TEST(Launch, OpensTheAbsolutePathWithXdgOpenAsOneArgument) {
  TempDir dir;
  const fs::path record = dir.path() / "args";
  script(dir, "bin/xdg-open", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() +
                                   ".part' && /bin/mv '" + record.string() + ".part' '" + record.string() + "'\n");
  ScopedEnv path("PATH", dir.str() + "/bin");
  const std::string odd = dir.str() + "/-n; rm -rf $HOME 'x'.txt";
  ASSERT_TRUE(open_with_default_program(odd, {}));
  EXPECT_EQ(wait_for(record), "[" + odd + "]");

  fs::remove(record);
  const ScopedWorkingFolder in_dir(dir.path());
  ASSERT_TRUE(open_with_default_program("relative.txt", {}));
  EXPECT_EQ(wait_for(record), "[" + (dir.path() / "relative.txt").string() + "]");
}

// An opener that starts, finds no program and exits non-zero: its failure arrives afterwards,
// with the first line it printed, or its exit status when it printed nothing, and that no
// program takes the file when it says so. A success says nothing.
TEST(Launch, AnOpenerEndingInFailureToldWithWhatItPrinted) {
  UI_LANG = 1;
  TempDir dir;
  ScopedEnv path("PATH", dir.str() + "/bin");
  const struct {
    const char* body;
    std::optional<std::string> told;
  } cases[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "xdg-open: no method available for opening '/x.bin'\nNo program is set to open this file"},
      {"echo 'No applications found for mimetype: application/zip' >&2\n"
       "for b in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do echo \"xdg-open: 882: browser$b: not found\" >&2; "
       "done\nexit 3\n",
       "No applications found for mimetype: application/zip\nNo program is set to open this file"},
      {"exit 4\n", "xdg-open: exit status 4"},
      {"exit 0\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script(dir, "bin/xdg-open", c.body);
    auto [sender, receiver] = channel<std::optional<std::string>>();
    ASSERT_TRUE(open_with_default_program(
        "/x.bin", [sender = std::move(sender)](std::string text) { sender.send(std::move(text)); }));
    // The opener's thread drops the callback when it ends: a success disconnects unheard.
    Received<std::optional<std::string>> got = receiver.recv();
    EXPECT_EQ(got.has_value() ? *got.value : std::nullopt, c.told);
  }
}

TEST(Launch, AMissingOpenerIsAFailure) {
  TempDir dir;
  ScopedEnv path("PATH", dir.str());
  const Status opened = open_with_default_program("/x", {});
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("xdg-open"), std::string::npos);
  EXPECT_FALSE(start_program(dir.str() + "/none", {}));
}

}  // namespace bl
