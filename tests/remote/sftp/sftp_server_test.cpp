// The backend against OpenSSH's sshd and sftp-server on 127.0.0.1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "remote/sftp/sftp.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::size_t threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Threads end a moment after they say so; give them that moment.
std::size_t settled_threads(std::size_t expected) {
  for (int i = 0; i < 100 && threads() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return threads();
}

std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return out;
}

class SftpServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<std::unique_ptr<SshdServer>> started = SshdServer::start();
    if (!started) {
      skip_reason_ = new std::string(started.error());
      return;
    }
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "no sshd for this test: " << *skip_reason_;
    UI_LANG = 1;
    known_hosts_ = (local_.path() / "known_hosts").string();
    std::ofstream(known_hosts_) << "[127.0.0.1]:" << server_->port() << ' ' << server_->host_key_line() << '\n';
    // The test's own folder on the server, owned by the test account.
    remote_ = server_->files() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(remote_);
    const fs::path files = server_->files();
    ::chown(remote_.c_str(), fs::status(files).permissions() == fs::perms::none ? 0 : owner(files), group(files));
  }

  static uid_t owner(const fs::path& p) {
    struct stat s{};
    ::stat(p.c_str(), &s);
    return s.st_uid;
  }
  static gid_t group(const fs::path& p) {
    struct stat s{};
    ::stat(p.c_str(), &s);
    return s.st_gid;
  }

  RemoteParams params() const {
    RemoteParams p;
    p.host = "127.0.0.1";
    p.port = server_->port();
    p.username = server_->user();
    p.password = server_->password();
    p.protocol = RemoteProtocol::Sftp;
    return p;
  }

  SftpSettings settings() const {
    SftpSettings s;
    s.known_hosts_path = known_hosts_;
    s.request_timeout = std::chrono::milliseconds(1500);
    return s;
  }

  std::unique_ptr<RemoteFs> connect() {
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(params(), {}, settings());
    EXPECT_TRUE(fs.has_value()) << fs.error();
    return fs ? std::move(*fs) : nullptr;
  }

  // A file on the server side, owned by the test account.
  void put_remote(const std::string& name, const std::string& content) {
    const std::string path = remote_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    ::chown(path.c_str(), owner(server_->files()), group(server_->files()));
  }

  static SshdServer* server_;
  static std::string* skip_reason_;
  TempDir local_;
  std::string known_hosts_;
  std::string remote_;
};

SshdServer* SftpServer::server_ = nullptr;
std::string* SftpServer::skip_reason_ = nullptr;

TEST_F(SftpServer, ConnectsListsAndRoundTrips) {
  auto fs = connect();
  ASSERT_TRUE(fs);
  put_remote("a.txt", "hello");
  Result<std::vector<RemoteEntry>> list = fs->list_dir(remote_);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "a.txt");
  EXPECT_EQ((*list)[0].size, 5u);

  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144}, std::size_t{262145},
                           std::size_t{3 * 1024 * 1024}}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern_bytes(size);
    const fs::path source = local_.write("up.bin", bytes);
    ByteCounter up{0};
    const std::string target = remote_ + "/r.bin";
    TransferOutcome sent = fs->upload(source.string(), target, up, CancelSignal::never());
    ASSERT_EQ(sent.kind, TransferKind::Done) << sent.error;
    EXPECT_EQ(up.load(), size);
    EXPECT_EQ(read_file(target), bytes);
    ByteCounter down{0};
    const fs::path back = local_.path() / "down.bin";
    TransferOutcome got = fs->download(target, back.string(), down, CancelSignal::never());
    ASSERT_EQ(got.kind, TransferKind::Done) << got.error;
    EXPECT_EQ(down.load(), size);
    EXPECT_EQ(read_file(back), bytes);
  }
}

}  // namespace
}  // namespace bl
