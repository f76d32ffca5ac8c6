// SFTP: a 500 MiB download and upload over loopback through our backend and through
// OpenSSH's sftp command line in batch mode, against the same sshd in the same run.
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "remote/sftp/sftp.h"
#include "remote_bench.h"
#include "support/process.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBytes = 500ull << 20;
constexpr int kRounds = 2;

// Random bytes (a 4 MiB block repeated: the cipher sees no difference) in a file of `size`.
void write_file_of(const fs::path& path, std::uint64_t size) {
  std::vector<char> block(4 << 20);
  std::independent_bits_engine<std::mt19937, 8, unsigned> bytes(42);
  std::generate(block.begin(), block.end(), [&] { return static_cast<char>(bytes()); });
  std::ofstream out(path, std::ios::binary);
  for (std::uint64_t left = size; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

template <class F>
double best_seconds(F&& body) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    if (!body()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* what, double ours, double theirs) {
  const double mib = static_cast<double>(kBytes) / (1 << 20);
  fmt::print("{:<9} ours {:7.2f} s ({:6.1f} MiB/s)   sftp {:7.2f} s ({:6.1f} MiB/s)   ratio {:.2f}x\n", what, ours,
             mib / ours, theirs, mib / theirs, ours / theirs);
}

int run_sftp_bench(const std::vector<std::string>&) {
  TempDir local;
  const std::string client_key = (local.path() / "client").string();
  if (run_process({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key}).exit_code != 0) {
    fmt::print("ssh-keygen failed\n");
    return 1;
  }
  std::string pub = read_file(client_key + ".pub");
  SshdOptions options;
  options.authorized_key = pub.substr(0, pub.find('\n'));
  Result<std::unique_ptr<SshdServer>> started = SshdServer::start(options);
  if (!started) {
    fmt::print("no sshd: {}\n", started.error());
    return 1;
  }
  SshdServer& server = **started;
  const std::string remote_source = server.files() + "/source.bin";
  write_file_of(remote_source, kBytes);
  const fs::path local_source = local.path() / "local.bin";
  write_file_of(local_source, kBytes);

  const std::string known = (local.path() / "known_hosts").string();
  std::ofstream(known) << "[127.0.0.1]:" << server.port() << ' ' << server.host_key_line() << '\n';
  RemoteParams params;
  params.host = "127.0.0.1";
  params.port = server.port();
  params.username = server.user();
  params.password = server.password();
  params.protocol = RemoteProtocol::Sftp;
  SftpSettings settings;
  settings.known_hosts_path = known;

  // Same cipher on both sides: the first of our list, which OpenSSH also prefers.
  auto run_sftp = [&](const std::string& command) {
    const fs::path batch = local.path() / "batch";
    std::ofstream(batch) << command << '\n';
    const ProcessResult done = run_process(
        {"/usr/bin/sftp", "-q", "-b", batch.string(), "-i", client_key, "-P", std::to_string(server.port()), "-o",
         "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=" + known, "-o", "Ciphers=chacha20-poly1305@openssh.com",
         server.user() + "@127.0.0.1"});
    if (done.exit_code != 0) fmt::print("sftp failed: {}\n", done.err);
    return done.exit_code == 0;
  };
  auto ours = [&](bool download) {
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(params, {}, settings);
    if (!fs) {
      fmt::print("connect failed: {}\n", fs.error());
      return false;
    }
    ByteCounter counter{0};
    const TransferOutcome outcome =
        download ? (*fs)->download(remote_source, (local.path() / "ours.bin").string(), counter, CancelSignal::never())
                 : (*fs)->upload(local_source.string(), server.files() + "/ours.bin", counter, CancelSignal::never());
    if (outcome.kind != TransferKind::Done) fmt::print("transfer failed: {}\n", outcome.error);
    return outcome.kind == TransferKind::Done && counter.load() == kBytes;
  };

  const double our_down = best_seconds([&] { return ours(true); });
  const double their_down =
      best_seconds([&] { return run_sftp("get " + remote_source + " " + (local.path() / "theirs.bin").string()); });
  const double our_up = best_seconds([&] { return ours(false); });
  const double their_up =
      best_seconds([&] { return run_sftp("put " + local_source.string() + " " + server.files() + "/theirs.bin"); });
  if (our_down < 0 || their_down < 0 || our_up < 0 || their_up < 0) return 1;
  fmt::print("500 MiB over loopback, best of {} rounds (connection set-up included)\n", kRounds);
  report("download", our_down, their_down);
  report("upload", our_up, their_up);
  return 0;
}

int run_sftp_case(int argc, char** argv) { return run_sftp_bench(std::vector<std::string>(argv + std::min(argc, 2), argv + argc)); }

const bool registered = register_remote_bench("sftp", run_sftp_case);

}  // namespace
}  // namespace bl
