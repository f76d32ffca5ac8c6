// FTP: our download and upload against the curl command line, from and to one pyftpdlib.
#include "random_file.h"
#include "remote_bench.h"
#include "remote/ftp/ftp.h"
#include "support/ftp_server.h"
#include "support/process.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace bl {

namespace {

namespace fs = std::filesystem;

void curl(const FtpServer& server, std::vector<std::string> transfer) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-S", "-u", server.user() + ":" + server.password()};
  argv.insert(argv.end(), transfer.begin(), transfer.end());
  const ProcessResult result = run_process(argv);
  if (result.exit_code != 0) fmt::print(stderr, "curl failed: {}\n", result.err);
}

void run_ftp(std::uint64_t bytes, int rounds) {
  FtpServer server;
  if (!server.ready()) {
    fmt::print(stderr, "ftp: the server did not start:\n{}\n", server.log());
    return;
  }
  const fs::path local = fs::path(server.root()).parent_path() / "local";
  fs::create_directories(local);
  std::mt19937_64 random(bytes);
  write_random(fs::path(server.root()) / "big.bin", bytes, random);
  write_random(local / "up.bin", bytes, random);
  const std::string url = fmt::format("ftp://127.0.0.1:{}/", server.port());

  Result<std::unique_ptr<RemoteFs>> ftp = ftp_connect(server.params());
  if (!ftp) {
    fmt::print(stderr, "ftp: {}\n", ftp.error());
    return;
  }
  const auto transfer = [](TransferOutcome outcome) {
    if (outcome.kind != TransferKind::Done) fmt::print(stderr, "ftp transfer failed: {}\n", outcome.error);
  };
  ByteCounter counter{0};
  const auto ours_down = best_of(rounds, [&] {
    transfer((*ftp)->download("/big.bin", (local / "ours.bin").string(), counter, CancelSignal::never()));
  });
  const auto curl_down = best_of(rounds, [&] { curl(server, {"-o", (local / "curl.bin").string(), url + "big.bin"}); });
  print_ratio("ftp download", "curl", bytes, ours_down, curl_down);

  const auto ours_up = best_of(rounds, [&] {
    transfer((*ftp)->upload((local / "up.bin").string(), "/ours-up.bin", counter, CancelSignal::never()));
  });
  const auto curl_up = best_of(rounds, [&] { curl(server, {"-T", (local / "up.bin").string(), url + "curl-up.bin"}); });
  print_ratio("ftp upload", "curl", bytes, ours_up, curl_up);
}

// remote_bench ftp [MiB per file, default 200] [rounds, default 3]
int run_ftp_bench(int argc, char** argv) {
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  run_ftp(mib << 20, rounds);
  return 0;
}

const bool registered = register_remote_bench("ftp", run_ftp_bench);

}  // namespace

}  // namespace bl
