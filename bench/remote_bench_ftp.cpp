// FTP: our download and upload against the curl command line on one pyftpdlib, and an upload
// job of many small files against curl sending them all on one connection.
#include "bench_support.h"
#include "core/format.h"
#include "remote_bench.h"
#include "remote/ftp/ftp.h"
#include "remote/jobs/jobs.h"
#include "support/ftp_server.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace bl {

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 1500;
constexpr std::size_t kSmallSize = 40 * 1000;
// Our job lists the destination folder for links once and stores each file under a temporary
// name it renames on the same request; curl is given the same steps (RNFR and RNTO after each).
constexpr double kSmallFilesTarget = kCurlTarget;

// curl storing `local` under a temporary name in `folder_url` (ending in "/"), then renaming it
// to `name` on the same connection, as our upload does.
std::vector<std::string> store_through_temporary(const std::string& folder_url, const std::string& local,
                                                 const std::string& name) {
  const std::string temp = "." + name + ".part";
  return {"-T", local, folder_url + temp, "-Q", "-RNFR " + temp, "-Q", "-RNTO " + name};
}

// The job to its end; false when it reported an error or did not finish.
bool run_job(Job job) {
  bool finished = false;
  for (;;) {
    Received<ProgressMessage> got = job.progress.recv();
    if (!got.has_value()) break;
    if (const auto* error = std::get_if<ProgressMessage::Error>(&got.value->value)) {
      fmt::print(stderr, "ftp upload job: {}: {}\n", error->path, error->message);
      return false;
    }
    finished = finished || std::holds_alternative<ProgressMessage::Finished>(got.value->value);
  }
  return finished;
}

bool small_files_row(const FtpServer& server, const CurlPeer& peer, int rounds) {
  const fs::path folder = peer.local / "small";
  fs::create_directories(folder);
  const std::string bytes(kSmallSize, 's');
  std::vector<std::string> names;
  for (int i = 0; i < kSmallFiles; ++i) {
    const std::string name = fmt::format("f{:04}.bin", i);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    names.push_back(name);
  }
  int round = 0;
  const auto fresh = [&](const char* who) {
    const std::string target = fmt::format("{}-{}", who, round);
    fs::create_directories(peer.server_root / target);
    return target;
  };
  const auto medians = timed_row(
      fmt::format("ftp upload job of {} x {}", kSmallFiles, format_size(kSmallSize)), rounds,
      {"ours (a job, its connection included)",
       [&] {
         ++round;
         return run_job(start_upload_job(silent_opener(server.params(), {}), {folder.string()}, "/" + fresh("ours")));
       }},
      {{"curl (one connection)",
        [&] {
          // -Q commands hold for a whole operation: each file is one, after --next with the
          // peer's options again (curl keeps the connection between them).
          std::vector<std::string> arguments{"--ftp-create-dirs"};
          const std::string target = peer.url + fresh("curl") + "/small/";
          for (const std::string& name : names) {
            if (&name != &names.front()) {
              arguments.push_back("--next");
              arguments.insert(arguments.end(), peer.curl.begin() + 1, peer.curl.end());
            }
            const std::vector<std::string> one = store_through_temporary(target, (folder / name).string(), name);
            arguments.insert(arguments.end(), one.begin(), one.end());
          }
          return run_curl(peer, arguments);
        },
        kSmallFilesTarget}});
  return medians[0] >= 0 && medians[1] >= 0;
}

int run_ftp_bench(const RemoteBenchArgs& args) {
  FtpServer server;
  if (!server.ready()) {
    fmt::print(stderr, "ftp: the server did not start:\n{}\n", server.log());
    return 1;
  }
  const CurlPeer peer{
      .name = "ftp",
      .connect = [&] { return ftp_connect(server.params()); },
      // In passive mode curl 7.88 now and then waits a whole second for a data connection that
      // is already open (ours bounds that wait); in active mode it does not, so curl is timed at
      // its best, a new data connection per file as ours.
      .curl = {"/usr/bin/curl", "-s", "-S", "-P", "127.0.0.1", "-u", server.user() + ":" + server.password()},
      .url = fmt::format("ftp://127.0.0.1:{}/", server.port()),
      .server_root = server.root(),
      .local = fs::path(server.root()).parent_path() / "local",
      .store_as_ours = [url = fmt::format("ftp://127.0.0.1:{}/", server.port())](const std::string& local,
                                                                              const std::string& name) {
        return store_through_temporary(url, local, name);
      },
  };
  fs::create_directories(peer.local);
  const bool transfers = curl_transfer_rows(peer, args.mib << 20, args.rounds);
  const bool small = small_files_row(server, peer, args.rounds);
  return transfers && small ? 0 : 1;
}

const bool registered = register_remote_bench("ftp", run_ftp_bench);

}  // namespace

}  // namespace bl
