/*
 * Loads a real shared library from temporary folders, looks up an entry in it and calls it, so
 * finding, loading and symbol lookup are tested together. The failing cases check that the error
 * names what was not found, and the last test pins which folder is searched first.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/temp_dir.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

// A real shared library under the module's name: the C maths library, whose `cos` is an entry.
void place_module(const fs::path& folder) { fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", folder / "mod.so"); }

TEST(Module, LoadsTheFirstRegularFileAmongTheFoldersAndFindsItsEntry) {
  TempDir dir;
  const fs::path shadow = dir.mkdir("shadow"), real = dir.mkdir("real");
  fs::create_directory(shadow / "mod.so");  // a folder of that name is no module
  place_module(real);
  // The first three folders yield no usable file and must be passed over without ending the
  // search; the fourth holds the library.
  const Result<void*> cos_entry =
      load_module_entry("mod.so", "cos", {"relative/folder", dir.str() + "/missing", shadow.string(), real.string()});
  ASSERT_TRUE(cos_entry) << cos_entry.error();
  // The entry comes back untyped, so the cast has to match the C signature of cos exactly. cos(0)
  // is 1.
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(*cos_entry)(0.0), 1.0);
}

TEST(Module, MissingFileOrEntryIsAnError) {
  TempDir dir;
  place_module(dir.path());
  const Result<void*> no_file = load_module_entry("other.so", "cos", {dir.str()});
  ASSERT_FALSE(no_file);
  EXPECT_NE(no_file.error().find("other.so"), std::string::npos) << no_file.error();
  const Result<void*> no_entry = load_module_entry("mod.so", "no_such_entry", {dir.str()});
  ASSERT_FALSE(no_entry);
  EXPECT_NE(no_entry.error().find("no_such_entry"), std::string::npos) << no_entry.error();
  // Unlike other.so, this file is found, but it can't be loaded.
  dir.write("broken.so", "not a shared object");
  EXPECT_FALSE(load_module_entry("broken.so", "cos", {dir.str()}));
}

TEST(Module, FoldersStartBesideTheExecutable) {
  const std::vector<std::string> folders = module_folders();
  ASSERT_FALSE(folders.empty());
  // On Linux this link names the running binary, so the expected folder doesn't depend on the
  // working directory.
  EXPECT_EQ(folders.front(), fs::read_symlink("/proc/self/exe").parent_path().string());
}

}  // namespace
}  // namespace bl
