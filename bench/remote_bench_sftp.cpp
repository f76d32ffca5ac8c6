// SFTP: a 500 MiB download and upload over loopback through our backend and through
// OpenSSH's sftp command line in batch mode, against the same sshd in the same run, each the
// median of alternating rounds (connection set-up included).
// Usage: remote_bench sftp [--rounds N]
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench_support.h"
#include "remote/sftp/sftp.h"
#include "remote_bench.h"
#include "support/process.h"
#include "support/sshd_params.h"
#include "support/sshd_server.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBytes = 500ull << 20;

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

// Uploads must keep up with OpenSSH's own client; downloads within the remote benches' 1.1.
constexpr double kUploadTarget = 1.0;
constexpr double kDownloadTarget = 1.1;

double cpu_seconds(int who) {
  rusage used{};
  ::getrusage(who, &used);
  const auto seconds_of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds_of(used.ru_utime) + seconds_of(used.ru_stime);
}

// What a client spent besides the wall time: on a loaded machine OpenSSH's two processes (sftp
// and its ssh) get two shares of the cores where one thread of ours gets one.
struct ClientCpu {
  std::vector<double> ours, theirs;
};

// The body, its client's CPU seconds (this process, or the waited-for sftp with its ssh) added
// to `spent`.
std::function<bool()> counted(int who, std::vector<double>& spent, std::function<bool()> body) {
  return [who, &spent, body = std::move(body)] {
    const double before = cpu_seconds(who);
    const bool ok = body();
    spent.push_back(cpu_seconds(who) - before);
    return ok;
  };
}

void report(const char* what, const RunTimes& ours, const RunTimes& theirs, const ClientCpu& cpu, double target) {
  const double mib = static_cast<double>(kBytes) / (1 << 20);
  const auto side = [mib](const RunTimes& t, double cpu_seconds) {
    return fmt::format("{:7.2f} s ({:6.1f} MiB/s, {}, CPU {:5.2f} s)", t.median, mib / t.median, spread_text(t),
                       cpu_seconds);
  };
  fmt::print("{:<14} ours {}   sftp {}   {}\n", what, side(ours, median(cpu.ours)), side(theirs, median(cpu.theirs)),
             spread_verdict(ours, theirs, target));
}

int run_sftp_bench(int rounds) {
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
  std::ofstream(known) << sshd_known_hosts_line(server);
  const RemoteParams params = sshd_params(server);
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
  // Our connection logs in with the password (sshd hashes it), OpenSSH's with a key: the opening
  // is timed on its own too.
  std::vector<double> openings;
  auto ours = [&](bool download) {
    const auto opening = std::chrono::steady_clock::now();
    Result<std::unique_ptr<RemoteFs>> fs = sftp_connect(params, {}, settings);
    openings.push_back(seconds_since(opening));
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

  const std::string theirs_local = (local.path() / "theirs.bin").string();
  // Every round's files go before the next run, so no run writes while the last one's pages are
  // still being written back to the shared disk.
  const auto remove_round_files = [&] {
    std::error_code ignored;
    for (const fs::path& made : {local.path() / "ours.bin", fs::path(theirs_local), fs::path(server.files()) / "ours.bin",
                                 fs::path(server.files()) / "theirs.bin"})
      fs::remove(made, ignored);
  };
  ClientCpu down_cpu, up_cpu;
  const std::vector<RunTimes> down = alternating_times(
      rounds, {counted(RUSAGE_SELF, down_cpu.ours, [&] { return ours(true); }),
               counted(RUSAGE_CHILDREN, down_cpu.theirs,
                       [&] { return run_sftp("get " + remote_source + " " + theirs_local); })},
      remove_round_files);
  // Our upload asks the server to fsync the file (where it offers that) before it takes the
  // target's name; OpenSSH's put does so only with -f, so both are timed.
  std::vector<double> synced_cpu;
  const std::vector<RunTimes> up = alternating_times(
      rounds, {counted(RUSAGE_SELF, up_cpu.ours, [&] { return ours(false); }),
               counted(RUSAGE_CHILDREN, up_cpu.theirs, [&] {
                 return run_sftp("put " + local_source.string() + " " + server.files() + "/theirs.bin");
               }),
               counted(RUSAGE_CHILDREN, synced_cpu, [&] {
                 return run_sftp("put -f " + local_source.string() + " " + server.files() + "/theirs.bin");
               })},
      remove_round_files);
  remove_round_files();
  const auto failed = [](const RunTimes& t) { return t.median < 0; };
  if (std::ranges::any_of(down, failed) || std::ranges::any_of(up, failed))
    return 1;
  fmt::print("500 MiB over loopback, median of {} alternating rounds (connection set-up included), {}\n", rounds,
             load_average_line());
  fmt::print("our connection's opening: median {:.3f} s\n", median(openings));
  report("download", down[0], down[1], down_cpu, kDownloadTarget);
  report("upload", up[0], up[1], up_cpu, kUploadTarget);
  report("upload, put -f", up[0], up[2], {up_cpu.ours, synced_cpu}, kUploadTarget);
  return 0;
}

int run_sftp_case(const RemoteBenchArgs& args) { return run_sftp_bench(args.rounds); }

const bool registered = register_remote_bench("sftp", run_sftp_case);

}  // namespace
}  // namespace bl
