// The remote bench: one program in which each backend's file (remote_bench_<backend>.cpp)
// registers its runs; `remote_bench` runs them all, `remote_bench <name>...` only those named.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "remote/remote.h"

namespace bl {

// What every run is given: the size of the file its transfer rows move and the rounds per row.
struct RemoteBenchArgs {
  std::uint64_t mib = 200;
  int rounds = 5;
};

using RemoteBenchRun = int (*)(const RemoteBenchArgs& args);

// Called from a static initialiser of each backend's file; returns true so it can be stored.
bool register_remote_bench(const char* name, RemoteBenchRun run);

// A backend timed against the curl command line on the same server.
struct CurlPeer {
  std::string name;  // "ftp", "webdav"
  std::function<Result<std::unique_ptr<RemoteFs>>()> connect;
  std::vector<std::string> curl;      // curl with its login options
  std::string url;                    // the server's "/" as a URL, ending in "/"
  std::filesystem::path server_root;  // where the server keeps "/"
  std::filesystem::path local;        // a local folder of the bench's own
  // What curl adds to store one file as ours does, beside the file's own URL (FTP: a
  // temporary name, then RNFR and RNTO); none where the upload is the one request.
  std::function<std::vector<std::string>(const std::string& local, const std::string& name)> store_as_ours{};
};

// The download and upload rows of one file of `bytes`: ours opens its connection in every round,
// as curl does, and each row is the median of alternating rounds with the load and its target.
// False when a run failed.
bool curl_transfer_rows(const CurlPeer& peer, std::uint64_t bytes, int rounds);

// Runs curl with these arguments after the peer's own; false (and its error printed) on failure.
bool run_curl(const CurlPeer& peer, const std::vector<std::string>& arguments);

// Ours and curl stay within this multiple of curl's time on one file.
inline constexpr double kCurlTarget = 1.1;

struct RunTimes;

// The ratio of the medians with its target met or missed, and the ratios the runs' spread allows
// (ours' fastest to the peer's slowest, ours' slowest to the peer's fastest): a target inside
// them gives no verdict, since the disk or the load alone could flip it.
std::string spread_verdict(const RunTimes& ours, const RunTimes& peer, double target);

}  // namespace bl
