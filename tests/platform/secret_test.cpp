/*
 * Checks that protect turns text into padded base64 which unprotect opens again, and that both
 * refuse a key file that others may use or that is not a plain 32-byte file. Each test starts with
 * its own data folder and no key in it. The first protect makes the key there, so tests that alter
 * the key file call protect beforehand.
 */
#include "platform/secret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/file_mode.h"
#include "support/temp_dir.h"

namespace bl {

namespace fs = std::filesystem;

namespace {

// The key lives under a temporary XDG_DATA_HOME.
class Secret : public ::testing::Test {
 protected:
  // Declared first because the two variables below build their values from it.
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.str() + "/home"};
  ScopedEnv data{"XDG_DATA_HOME", tmp.str() + "/data"};
  fs::path key() const { return tmp.path() / "data/brisklane/secret.key"; }
};

TEST_F(Secret, ProtectedTextOpensAgainAndIsNeverClearText) {
  for (const std::string& text : std::vector<std::string>{"hunter2", "", "mot de passe \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", std::string(1000, 'p')}) {
    const auto blob = protect(text);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_TRUE(std::regex_match(*blob, std::regex("([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?")))
        << *blob;
    // An empty text is found at position 0 of any string, so this search would fail for it.
    if (!text.empty()) {
      EXPECT_EQ(blob->find(text), std::string::npos);
    }
    EXPECT_EQ(unprotect(*blob), text);
  }
  EXPECT_NE(protect("same"), protect("same")) << "every blob has its own nonce";
  EXPECT_EQ(fs::path(*secret_key_path()), key());
}

TEST_F(Secret, ReaderIgnoresBlanksAndPadding) {
  const std::string blob = protect("abc").value();
  std::string loose;
  for (std::size_t i = 0; i < blob.size(); ++i) {
    // Drops the padding and puts blanks after positions 0, 5, 10 and so on, so they fall inside
    // the groups of four.
    if (blob[i] == '=') continue;
    loose += blob[i];
    if (i % 5 == 0) loose += " \t\r\n\f";
  }
  EXPECT_EQ(unprotect(loose + "=="), "abc");
}

TEST_F(Secret, KeyFileIsPrivate) {
  ASSERT_TRUE(protect("x"));
  EXPECT_EQ(file_mode(key()), 0600u);
  EXPECT_EQ(file_mode(key().parent_path()), 0700u);
  EXPECT_EQ(fs::file_size(key()), 32u);
  const std::string before = read_file(key());
  ASSERT_TRUE(protect("y"));
  EXPECT_EQ(read_file(key()), before) << "the key is made once";
}

TEST_F(Secret, ChangedOrForeignBlobsFail) {
  const std::string blob = protect("hunter2").value();
  std::string tampered = blob;
  // Swaps one character for another of the same alphabet: the text still decodes, so the refusal
  // has to come from the integrity check.
  tampered[30] = tampered[30] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(unprotect(tampered));
  // Twenty characters are five whole groups, 15 bytes: well-formed base64 that is too short.
  EXPECT_FALSE(unprotect(blob.substr(0, 20)));
  EXPECT_FALSE(unprotect(""));
  EXPECT_FALSE(unprotect(blob.substr(0, 10) + "-" + blob.substr(11))) << "URL-safe alphabet";
  EXPECT_FALSE(unprotect(blob.substr(0, 10) + "!" + blob.substr(10)));

  TempDir other;
  ScopedEnv other_data("XDG_DATA_HOME", other.str());
  EXPECT_FALSE(unprotect(blob)) << "no key yet in the other folder";
  ASSERT_TRUE(protect("makes the other key"));
  EXPECT_FALSE(unprotect(blob)) << "another key";
}

TEST_F(Secret, KeyFileOpenToOthersOrForeignIsRefused) {
  const std::string blob = protect("hunter2").value();
  for (const auto bits : {fs::perms::group_read, fs::perms::others_read, fs::perms::others_write}) {
    // One bit at a time, taken back afterwards, so each refusal has a single cause.
    fs::permissions(key(), bits, fs::perm_options::add);
    EXPECT_FALSE(unprotect(blob));
    EXPECT_FALSE(protect("x"));
    fs::permissions(key(), bits, fs::perm_options::remove);
  }
  ASSERT_EQ(unprotect(blob), "hunter2");
  // Giving a file away needs privilege; without it the test stops here.
  ASSERT_EQ(chown(key().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(unprotect(blob));
  ASSERT_EQ(chown(key().c_str(), getuid(), getgid()), 0);

  fs::remove(key());
  fs::create_symlink(tmp.path() / "elsewhere", key());
  // The target has the right size and mode, which leaves the link as the only reason to refuse.
  tmp.write("elsewhere", std::string(32, 'k'));
  fs::permissions(tmp.path() / "elsewhere", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(protect("x")) << "a link in place of the key is not followed";
  fs::remove(key());
  tmp.write("data/brisklane/secret.key", "short");
  fs::permissions(key(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(protect("x")) << "a damaged key is not replaced";
}

}  // namespace

}  // namespace bl
