/*
 * Checks that a link is handed to the xdg-open found through PATH as one unchanged argument, and
 * that a missing program is reported as an error.
 */
#include "platform/launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace bl {

namespace {

namespace fs = std::filesystem;

TEST(WebLink, TheTargetGoesToXdgOpenAsOneArgument) {
  TempDir dir;
  const fs::path out = dir.path() / "args";
  // A stand-in xdg-open that writes its arguments, one a line.
  const fs::path tool = dir.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                                      out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                                                      out.string() + "\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  ScopedEnv path("PATH", dir.str() + "/bin:/usr/bin:/bin");
  const std::string target = "https://lapledger.example/?a=1&b=$(touch x) 'quoted'";
  ASSERT_TRUE(open_web_link(target, {}));
  // The script runs on its own after the call returns. It writes to a .tmp name and renames it, so
  // once out exists it is complete.
  wait_until([&] { return fs::exists(out); });
  EXPECT_EQ(read_file(out), target + "\n") << "passed as it is, never through a shell";
}

TEST(WebLink, AMissingProgramIsReported) {
  TempDir dir;
  ScopedEnv path("PATH", dir.str());
  // PATH holds only an empty folder, so no xdg-open is found; error 2 is ENOENT.
  const Status opened = open_web_link("/tmp", {});
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos) << opened.error();
}

}  // namespace

}  // namespace bl
