// Archive test fixtures: archives written by libarchive with names no tool would store, the
// real zip and 7zz programs, and a job runner that answers with controls as messages arrive.
#pragma once
#include "archive/archive.h"
#include "briskops/worker_driver.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bl::test {

struct FixtureEntry {
  std::string name;
  std::string data;
  mode_t type = AE_IFREG;
  std::time_t mtime = 1718459130;  // 2024-06-15 13:45:30 UTC
  std::string link = {};           // for AE_IFLNK
};

inline void write_with_libarchive(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries,
                                  bool seven_zip = false) {
  std::setlocale(LC_ALL, "C.UTF-8");
  struct archive* a = archive_write_new();
  if (seven_zip) archive_write_set_format_7zip(a);
  else archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const FixtureEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_entry_set_mtime(entry, e.mtime, 0);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name << ": " << archive_error_string(a);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Marks every entry of a zip as made on `host` (its records' "version made by"): 0 for MS-DOS,
// the host of names written by a DOS or Windows tool, 3 for Unix, libarchive's own.
inline void set_zip_host(const std::filesystem::path& path, unsigned char host) {
  std::string bytes = read_file(path);
  const std::string central("PK\x01\x02", 4);
  for (auto at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
    bytes[at + 5] = static_cast<char>(host);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a program that must succeed (zip, 7zz, unzip).
inline ProcessResult run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                              const std::string& working_dir = "") {
  std::vector<std::string> full = argv;
  full.front() = "/usr/bin/" + full.front();
  ProcessResult result = run_process(full, env, working_dir);
  EXPECT_EQ(result.exit_code, 0) << argv.front() << ": " << result.out << result.err;
  return result;
}

// Flips one byte of `needle` in the file, as a damaged entry would look.
inline void corrupt(const std::filesystem::path& path, const std::string& needle) {
  std::string bytes = read_file(path);
  const auto at = bytes.find(needle);
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x20;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using Worker = std::function<void(Sender<ProgressMessage>, Receiver<JobControl>)>;
// Called with each message and the control sender; it may send controls back.
using OnMessage = std::function<void(const ProgressMessage&, const Sender<JobControl>&)>;

// Every message of a worker, up to its end; the control sender stays open throughout.
inline std::vector<ProgressMessage> run_worker(const Worker& worker, const OnMessage& on_message = {},
                                               std::vector<JobControl> before = {}) {
  auto [progress_tx, progress_rx] = channel<ProgressMessage>();
  auto [control_tx, control_rx] = channel<JobControl>();
  for (JobControl& control : before) control_tx.send(std::move(control));
  std::thread thread([&, tx = std::move(progress_tx), rx = std::move(control_rx)]() mutable {
    worker(std::move(tx), std::move(rx));
  });
  std::vector<ProgressMessage> out;
  for (auto got = progress_rx.recv(); got.has_value(); got = progress_rx.recv()) {
    if (on_message) on_message(*got.value, control_tx);
    out.push_back(std::move(*got.value));
  }
  thread.join();
  return out;
}

// The messages with every Error's text after the path ("Error evil.txt: Unsafe ...").
inline std::vector<std::string> describe_with_texts(const std::vector<ProgressMessage>& messages) {
  std::vector<std::string> out;
  for (const ProgressMessage& m : messages) {
    if (const auto* error = std::get_if<ProgressMessage::Error>(&m.value))
      out.push_back("Error " + file_name(error->path) + ": " + error->message);
    else out.push_back(describe(m));
  }
  return out;
}

// Files and folders below `root`, relative, sorted; folders end with "/", links with "@".
inline std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) name += "@";
    else if (it->is_directory()) name += "/";
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct ArchiveTest : ::testing::Test {
  TempDir dir;
  void SetUp() override {
    std::setlocale(LC_ALL, "C.UTF-8");
    UI_LANG = 1;
  }
  std::string path(const std::string& relative) const { return (dir.path() / relative).string(); }
};

// The entry's bytes as the program streams them out, read back whole.
inline Result<std::string> extracted(const std::string& archive, const std::string& name) {
  const int fd = ::memfd_create("entry", MFD_CLOEXEC);
  Result<Copied> copied = copy_entry_to(archive, name, fd);
  std::string bytes;
  if (copied) {
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!copied) return fail(std::move(copied.error()));
  return bytes;
}

}  // namespace bl::test
