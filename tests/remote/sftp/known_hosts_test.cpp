// The known_hosts file over fixture texts and keys made by ssh-keygen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "remote/sftp/session.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

// One generated key in three forms: the text as a known_hosts line holds it, the decoded key
// handed to the checks, and the file that ssh-keygen can read.
struct Key {
  std::string line;  // "type base64"
  PublicKey key;
  std::string pub_file;
};

// The key pairs are made once for the whole suite and then shared. Tests reach them through key(),
// which gives out const references, so one test cannot change a key for the next.
class KnownHosts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) made_key(type, "a");
    // A second key of the same type, needed wherever a host's key has changed. The keys of other
    // types cannot stand in for it, because a different type counts as New.
    made_key("ed25519", "b");
  }
  static void TearDownTestSuite() {
    // The folder is held by pointer so that it is deleted here, at the end of the suite, and not
    // when the program's static objects go.
    delete dir_;
    keys_.clear();
  }

  static void made_key(const std::string& type, const std::string& tag) {
    const std::string file = (dir_->path() / (type + tag)).string();
    const ProcessResult made = run_process({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-f", file});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string text = read_file(file + ".pub");
    // A .pub line reads "type base64 comment". Cutting at the second space drops the comment, and
    // the part between the two spaces is the encoded key.
    const auto first = text.find(' ');
    const auto second = text.find(' ', first + 1);
    Key k;
    k.line = text.substr(0, second);
    k.key = *decode_public_key(text.substr(first + 1, second - first - 1));
    k.pub_file = file + ".pub";
    keys_[type + tag] = k;
  }

  // at() throws for a name that was not made, where operator[] would quietly add an empty key.
  static const Key& key(const std::string& name) { return keys_.at(name); }

  static TempDir* dir_;
  static std::map<std::string, Key> keys_;
};

TempDir* KnownHosts::dir_ = nullptr;
std::map<std::string, Key> KnownHosts::keys_;

TEST_F(KnownHosts, FingerprintsAsSshKeygenPrintsThem) {
  for (const char* name : {"ed25519a", "ecdsaa", "rsaa"}) {
    const ProcessResult printed = run_process({"/usr/bin/ssh-keygen", "-lf", key(name).pub_file});
    // The tool prints the bit count, the fingerprint and then the comment, so the text between the
    // first two spaces is the part to compare.
    const auto first = printed.out.find(' ');
    EXPECT_EQ(key_fingerprint(key(name).key), printed.out.substr(first + 1, printed.out.find(' ', first + 1) - first - 1))
        << name;
  }
  // The type read from an ECDSA key includes its curve, so it is longer than the name passed to
  // ssh-keygen.
  EXPECT_EQ(key(std::string("ecdsaa")).key.type, "ecdsa-sha2-nistp256");
  // Port 22 gives the bare host name. Other ports need the bracketed form, which makes them
  // separate hosts in the file.
  EXPECT_EQ(host_pattern("example", 22), "example");
  EXPECT_EQ(host_pattern("example", 2222), "[example]:2222");
}

// The offered key is always a, checked for the host on port 2222, so the outcome of a row depends
// on its text alone. A line with b is a different key of the same type.
TEST_F(KnownHosts, Classification) {
  const std::string a = key("ed25519a").line;
  const std::string b = key("ed25519b").line;
  const std::string rsa = key("rsaa").line;
  const std::string p = "[h.example]:2222";
  struct Case {
    const char* what;
    std::string text;
    HostKeyCheck check;
  };
  // The rows fix which finding wins. A revocation of the offered key beats a matching line, and a
  // differing key of the same type beats a matching one in either order. A key of another type, or
  // a revocation of some other key, changes nothing.
  const Case cases[] = {
      {"empty file", "", HostKeyCheck::New},
      {"the same key", p + " " + a + "\n", HostKeyCheck::Known},
      {"no final line feed, a comment field", p + " " + a + " root@box", HostKeyCheck::Known},
      {"CRLF line ends", "# c\r\n" + p + " " + a + "\r\n", HostKeyCheck::Known},
      {"another type only", p + " " + rsa + "\n", HostKeyCheck::New},
      {"another key of the type", p + " " + b + "\n", HostKeyCheck::Changed},
      {"a differing key wins, first", p + " " + b + "\n" + p + " " + a + "\n", HostKeyCheck::Changed},
      {"a differing key wins, last", p + " " + a + "\n" + p + " " + b + "\n", HostKeyCheck::Changed},
      {"in a comma list", "x.example," + p + ",y " + a + "\n", HostKeyCheck::Known},
      {"port 22 is another host", "h.example " + a + "\n", HostKeyCheck::New},
      {"letter case counts", "[H.example]:2222 " + a + "\n", HostKeyCheck::New},
      {"a comment is no entry", "#" + p + " " + b + "\n", HostKeyCheck::New},
      // OpenSSH skips leading blanks and splits at any run of blanks and tabs.
      {"a leading space", " " + p + " " + b + "\n", HostKeyCheck::Changed},
      {"a tab between fields", p + "\t" + b + "\n", HostKeyCheck::Changed},
      {"runs of blanks and tabs", p + "  \t " + a + "\n", HostKeyCheck::Known},
      {"no wildcards", "*.example " + b + "\n", HostKeyCheck::New},
      {"other markers never match", "@cert-authority " + p + " " + b + "\n", HostKeyCheck::New},
      {"bad key on another host's line", "other !!! ###\n" + p + " " + a + "\n", HostKeyCheck::Known},
      {"undecodable hashed entry", "|1|@@@|@@@ " + b + "\n", HostKeyCheck::New},
      {"revoked", p + " " + a + "\n@revoked " + p + " " + a + "\n", HostKeyCheck::Revoked},
      {"revoked through a comma list", "@revoked z," + p + " " + a + "\n", HostKeyCheck::Revoked},
      {"another key revoked", p + " " + a + "\n@revoked " + p + " " + b + "\n", HostKeyCheck::Known},
  };
  for (const Case& c : cases) {
    Result<HostKeyLookup> got = check_known_hosts(c.text, p, key("ed25519a").key);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->check, c.check) << c.what;
    // The fingerprint reported is that of the key on file, which is b in each Changed row, and not
    // that of the key offered.
    if (c.check == HostKeyCheck::Changed) { EXPECT_EQ(got->known_fingerprint, key_fingerprint(key("ed25519b").key)); }
  }

  // These texts give an error and not New, which would present the host as never seen although its
  // entry could not be read. A bad key on another host's line, in the table above, does no such
  // harm.
  const std::string refused[] = {
      "# caf\xe9\n" + p + " " + a + "\n",              // not UTF-8, even in a comment
      p + " ssh-ed25519 AAAA!!!!\n",                  // a matching key that does not decode
      p + " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA\n",  // Base64 of a blob libssh cannot read
  };
  for (const std::string& text : refused) EXPECT_FALSE(check_known_hosts(text, p, key("ed25519a").key)) << text;
}

TEST_F(KnownHosts, HashedEntriesFromSshKeygen) {
  // ssh-keygen -H writes one hashed line for each name of a comma list. The name other therefore
  // has an entry of its own, which can outlive that of its neighbour.
  const fs::path file = dir_->write("hashed", "[h.example]:2222," + std::string("other ") + key("ed25519b").line + "\n");
  const ProcessResult hashed = run_process({"/usr/bin/ssh-keygen", "-H", "-f", file.string()});
  ASSERT_EQ(hashed.exit_code, 0) << hashed.err;
  const std::string text = read_file(file);
  // Hashed names start with |1|. Without this check the test could pass on a file that was left in
  // plain text.
  ASSERT_TRUE(text.starts_with("|1|")) << text;
  Result<HostKeyLookup> got = check_known_hosts(text, "[h.example]:2222", key("ed25519b").key);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->check, HostKeyCheck::Known);
  // The port is part of the hashed name, so 2223 finds no entry although the host and the key are
  // the same.
  EXPECT_EQ(check_known_hosts(text, "[h.example]:2223", key("ed25519b").key)->check, HostKeyCheck::New);

  // Accepting another key for the host removes its hashed entry, and the next check is Known.
  const std::string saved = known_hosts_with(text, "[h.example]:2222", key("ed25519a").key);
  EXPECT_EQ(check_known_hosts(saved, "[h.example]:2222", key("ed25519a").key)->check, HostKeyCheck::Known);
  // The entry for other keeps its old key, so only the line that matched the host was taken out.
  EXPECT_EQ(check_known_hosts(saved, "other", key("ed25519b").key)->check, HostKeyCheck::Known);
}

TEST_F(KnownHosts, SavingReplacesTheHostsEntries) {
  const std::string a = key("ed25519a").line;
  const std::string b = key("ed25519b").line;
  const std::string rsa = key("rsaa").line;
  const std::string p = "[h.example]:2222";
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  // The kept lines are joined by line feeds and the new entry follows them, so when nothing is
  // kept the result starts with an empty line. All key types of the host are replaced: the rsa
  // line goes too. In a comma list only this host's name is cut, and the rest of the line, with
  // its comment, stays. CRLF becomes LF.
  const Case cases[] = {
      {"nothing yet", "", "\n" + p + " " + a + "\n"},
      {"only this host's line", p + " " + b + "\n", "\n" + p + " " + a + "\n"},
      {"other types and hosts, CRLF", "# note\r\nother " + b + "\r\n" + p + " " + rsa + "\r\n\r\n",
       "# note\nother " + b + "\n\n" + p + " " + a + "\n"},
      {"one host of a comma list", "x," + p + ",y " + b + " comment\nz " + b,
       "x,y " + b + " comment\nz " + b + "\n" + p + " " + a + "\n"},
      {"revocations stay", "@revoked " + p + " " + b + "\n", "@revoked " + p + " " + b + "\n" + p + " " + a + "\n"},
      {"tab and leading blanks", "  x," + p + "\t" + b + "\n", "x\t" + b + "\n" + p + " " + a + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(known_hosts_with(c.before, p, key("ed25519a").key), c.after) << c.what;
}

TEST_F(KnownHosts, VerifyAsksSavesOrRefuses) {
  TempDir dir;
  // Neither config nor brisklane exists yet, so saving the key has to create both folders.
  const std::string path = (dir.path() / "config/brisklane/known_hosts").string();
  const PublicKey& a = key("ed25519a").key;
  // Counts the calls of both prompts, which shows whether an answer came from the user or from the
  // file.
  int asked = 0;
  const HostKeyPromptFn accept = [&](const HostKeyPrompt&) {
    ++asked;
    return HostKeyAnswer::Accept;
  };
  const HostKeyPromptFn refuse = [&](const HostKeyPrompt&) {
    ++asked;
    return HostKeyAnswer::Refuse;
  };
  // With no prompt to ask, an unknown key is refused.
  EXPECT_EQ(verify_host_key(path, "h", 22, a, {}), HostKeyAnswer::Refuse);
  EXPECT_EQ(verify_host_key(path, "h", 22, a, refuse), HostKeyAnswer::Refuse);
  // Neither refusal may leave a file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(verify_host_key(path, "h", 22, a, accept), HostKeyAnswer::Accept);
  EXPECT_EQ(read_file(path), "\nh " + key("ed25519a").line + "\n");
  EXPECT_EQ(verify_host_key(path, "h", 22, a, {}), HostKeyAnswer::Accept);  // known: nobody asked
  EXPECT_EQ(asked, 2);

  // A file that cannot be read as UTF-8 refuses without asking and stays as it was.
  std::ofstream(path, std::ios::app) << "# \xff\n";
  const std::string before = read_file(path);
  // The key is already on file and the prompt would accept it, so the refusal can come only from
  // the unreadable text.
  EXPECT_EQ(verify_host_key(path, "h", 22, a, accept), HostKeyAnswer::Refuse);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(read_file(path), before);

  // Without a known_hosts file at all a key can still be accepted for this connection.
  EXPECT_EQ(verify_host_key(std::nullopt, "h", 22, a, accept), HostKeyAnswer::Accept);
}

// A key accepted where the file cannot be written (a file stands where its folder must be) is
// accepted all the same, the failure told once, and it holds for the session: the next
// connection without a prompt gets through, while another key for the host is still refused.
TEST_F(KnownHosts, AnAcceptedKeyThatCannotBeSavedHoldsForTheSession) {
  TempDir dir;
  std::ofstream(dir.path() / "brisklane") << "not a folder";
  const std::string path = (dir.path() / "brisklane/known_hosts").string();
  const PublicKey& a = key("ed25519a").key;
  std::vector<std::string> unsaved;
  const UnsavedKeyFn tell = [&](const std::string& error) { unsaved.push_back(error); };
  const HostKeyPromptFn accept = [](const HostKeyPrompt&) { return HostKeyAnswer::Accept; };
  // The accepted key is remembered beyond this call, so the test uses a host name that the other
  // tests here do not.
  EXPECT_EQ(verify_host_key(path, "unsaved", 2222, a, accept, tell), HostKeyAnswer::Accept);
  ASSERT_EQ(unsaved.size(), 1u);
  EXPECT_TRUE(unsaved[0].ends_with("brisklane: not a folder")) << unsaved[0];
  // Nothing was written and there is no prompt, so only the remembered key can give Accept.
  EXPECT_EQ(verify_host_key(path, "unsaved", 2222, a, {}, tell), HostKeyAnswer::Accept);
  EXPECT_EQ(unsaved.size(), 1u) << "told once";
  // What is remembered is the key itself and not a general approval of the host.
  EXPECT_EQ(verify_host_key(path, "unsaved", 2222, key("ed25519b").key, {}, tell), HostKeyAnswer::Refuse);
  // The port belongs to the remembered host, so the same name and key on port 22 count as unknown.
  EXPECT_EQ(verify_host_key(path, "unsaved", 22, a, {}, tell), HostKeyAnswer::Refuse) << "another host";
}

}  // namespace
}  // namespace bl
