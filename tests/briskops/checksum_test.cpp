#include "briskops/checksum.h"

#include "core/thread.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bl {

namespace {
const std::string EMPTY_HEX = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string ABC_HEX = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// One-shot digest of a whole buffer, to check the block-wise one against.
std::string one_shot_hex(const std::string& data) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest_hex(digest);
}

std::string patterned(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return data;
}

TEST(FileSha256, KnownVectorsAndBlockEdges) {
  TempDir dir;
  for (const std::size_t size : {SHA256_BLOCK, SHA256_BLOCK + 1, 3 * SHA256_BLOCK - 1}) {
    const std::string data = patterned(size);
    EXPECT_EQ(digest_hex(*file_sha256(dir.write("f", data).string())), one_shot_hex(data)) << size;
  }
  // After the long files: the reused read buffer still holds their bytes.
  EXPECT_EQ(digest_hex(*file_sha256(dir.write("abc", "abc").string())), ABC_HEX);
  EXPECT_EQ(digest_hex(*file_sha256(dir.write("empty", "").string())), EMPTY_HEX);
}

TEST(FileSha256, OpenFailureIsTheSystemError) {
  TempDir dir;
  auto missing = file_sha256((dir.path() / "none").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A folder opens but cannot be read.
  auto folder = file_sha256(dir.str());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

TEST(Sidecar, PathAndTextByteForByte) {
  EXPECT_EQ(sha256_sidecar_path("/data/a.tar.gz"), "/data/a.tar.gz.sha256");
  TempDir dir;
  const auto file = dir.write("a.bin", "abc").string();
  // An existing longer side-car is replaced whole, not overwritten in place.
  dir.write("a.bin.sha256", std::string(300, 'x'));
  ASSERT_TRUE(write_sha256_sidecar(file, *file_sha256(file)));
  EXPECT_EQ(read_file(file + ".sha256"), ABC_HEX + "  a.bin\n");
  // A name that is not valid UTF-8 is written with U+FFFD.
  const auto odd = dir.write("b\xff.bin", "abc").string();
  ASSERT_TRUE(write_sha256_sidecar(odd, *file_sha256(odd)));
  EXPECT_EQ(read_file(odd + ".sha256"), ABC_HEX + "  b\xef\xbf\xbd.bin\n");
  // A side-car that cannot be created: its folder is missing.
  auto failed = write_sha256_sidecar((dir.path() / "no" / "c").string(), Sha256Digest{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(Sidecar, ParseTable) {
  std::string upper = ABC_HEX;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  const struct {
    std::string text;
    std::optional<std::string> hex;
  } cases[] = {
      {ABC_HEX + "  a.bin\n", ABC_HEX},
      {upper + "  a.bin\n", ABC_HEX},
      {ABC_HEX + " *a.bin\n", ABC_HEX},
      {"**" + ABC_HEX, ABC_HEX},
      {"a.bin " + ABC_HEX + "\r\n", ABC_HEX},
      {"\xc2\xa0" + ABC_HEX + "\xe3\x80\x80" "a.bin", ABC_HEX},  // Unicode white space separates
      {ABC_HEX + "\t" + EMPTY_HEX, ABC_HEX},                       // the first digest wins
      {ABC_HEX.substr(1) + " " + ABC_HEX + "0 " + EMPTY_HEX, EMPTY_HEX},  // 63 and 65 digits passed over
      {"g" + ABC_HEX.substr(1) + " x", std::nullopt},                     // not hexadecimal
      {"a.bin\n", std::nullopt},
      {"", std::nullopt},
      {"*\n*", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_sha256_sidecar(c.text);
    ASSERT_EQ(got.has_value(), c.hex.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(digest_hex(*got), *c.hex) << c.text;
    }
  }
}

std::vector<ChecksumEvent> drain(Receiver<ChecksumEvent>& rx) {
  std::vector<ChecksumEvent> events;
  for (auto got = rx.try_recv(); got.has_value(); got = rx.try_recv()) events.push_back(std::move(*got.value));
  return events;
}

TEST(RunChecksums, UnreadableFileInTheMiddleAndProgressCounters) {
  TempDir dir;
  const std::vector<std::string> paths{dir.write("a", "abc").string(), (dir.path() / "missing").string(),
                                       dir.write("c", "").string()};
  auto [tx, rx] = channel<ChecksumEvent>();
  run_checksums(tx, paths, std::make_shared<std::atomic<bool>>(false));
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 4u);
  const auto& second = std::get<ChecksumEvent::Progress>(events[1].value);
  EXPECT_EQ(second.files_done, 2u);
  EXPECT_EQ(second.files_total, 3u);
  EXPECT_EQ(second.bytes_done, 3u);
  EXPECT_EQ(second.bytes_total, 3u);
  const auto& results = std::get<ChecksumEvent::Done>(events[3].value).results;
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(digest_hex(*results[0].digest), ABC_HEX);
  EXPECT_FALSE(results[1].digest);
  EXPECT_EQ(results[1].path, paths[1]);
  EXPECT_EQ(digest_hex(*results[2].digest), EMPTY_HEX);
}

TEST(RunChecksums, EmptyListSendsOnlyDone) {
  auto [tx, rx] = channel<ChecksumEvent>();
  run_checksums(tx, {}, std::make_shared<std::atomic<bool>>(false));
  auto events = drain(rx);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::get<ChecksumEvent::Done>(events[0].value).results.empty());
}

TEST(RunChecksums, CancelDuringALargeFileDropsThatFile) {
  TempDir dir;
  const auto small = dir.write("small", "abc").string();
  // A sparse file of 4 GiB hashes for seconds; the cancel comes as soon as it is started.
  const auto large = (dir.path() / "large").string();
  const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::ftruncate(fd, 4ll << 30), 0);
  ::close(fd);
  auto [tx, rx] = channel<ChecksumEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  std::thread worker(run_checksums, tx, std::vector<std::string>{small, large, small}, cancel);
  auto first = rx.recv();  // the small file's Progress: the large one is being read now
  ASSERT_TRUE(first.has_value());
  cancel->store(true);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  auto events = drain(rx);
  ASSERT_FALSE(events.empty());
  const auto& results = std::get<ChecksumEvent::Done>(events.back().value).results;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].path, small);
}

// A FIFO without a writer would block a reader forever, a device would be read without end.
TEST(RunChecksums, OnlyRegularFilesAreHashedTheOthersGetNoDigestAtOnce) {
  TempDir dir;
  const auto fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto file = dir.write("file", "abc").string();
  const std::vector<std::string> paths{fifo, "/dev/null", "/dev/zero", dir.path().string(), file};
  auto [tx, rx] = channel<ChecksumEvent>();
  run_checksums(tx, paths, std::make_shared<std::atomic<bool>>(false));
  const auto events = drain(rx);
  const auto& results = std::get<ChecksumEvent::Done>(events.back().value).results;
  ASSERT_EQ(results.size(), paths.size());
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_FALSE(results[i].digest) << paths[i];
  EXPECT_EQ(digest_hex(*results.back().digest), ABC_HEX);
  EXPECT_FALSE(file_sha256(fifo));
}

// The process that a thread hashing files outlives: the child below ends while its hashing thread
// is still to end, and that thread ends only once the exit handlers have run, as a detached job's
// does when the program closes meanwhile. Nothing may be freed twice or lost (the sanitizers'
// exit code says which), so nothing may free OpenSSL's state before that thread's own is freed.
std::mutex exit_lock;
std::condition_variable exit_turn;
bool hashed = false, released = false;

void release_the_hasher_and_wait() {
  {
    std::lock_guard guard(exit_lock);
    released = true;
  }
  exit_turn.notify_all();
  if (!wait_for_threads(1)) std::_Exit(3);
}

TEST(FileSha256, AProcessEndingWhileAHashingThreadEndsFreesNothingTwice) {
  TempDir dir;
  const std::string file = dir.write("f", "data").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit(release_the_hasher_and_wait);  // registered first, so it runs after later ones
    spawn_detached([file] {
      const bool ok = file_sha256(file).has_value();
      std::unique_lock guard(exit_lock);
      hashed = ok;
      exit_turn.notify_all();
      exit_turn.wait(guard, [] { return released; });
    });
    {
      std::unique_lock guard(exit_lock);
      if (!exit_turn.wait_for(guard, WAIT_LIMIT, [] { return hashed; })) std::_Exit(2);
    }
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
}  // namespace

}  // namespace bl
