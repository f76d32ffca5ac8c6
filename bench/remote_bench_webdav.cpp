// WebDAV against curl on the same lighttpd in one run: a 200 MiB download and upload (median
// of several rounds, the ratio printed; the target is 1.1 at most), and a PROPFIND of a folder
// of 100,000 entries, whose parsing's peak memory is printed beside the size of the reply.
#include "bench_support.h"
#include "remote/webdav/webdav.h"
#include "remote_bench.h"
#include "support/process.h"
#include "support/webdav_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace bl {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBig = 200ull << 20;
constexpr int kEntries = 100'000;
constexpr int kRounds = 5;
constexpr const char* kName = "webdav";

RemoteParams params_for(const WebDavServer& server, std::uint16_t port, std::string root = "/") {
  return RemoteParams{.host = "127.0.0.1", .username = server.user, .password = server.password,
                      .root_path = std::move(root), .port = port, .insecure_http = true,
                      .protocol = RemoteProtocol::WebDav};
}




bool curl_ok(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/curl");
  const ProcessResult done = run_process(args);
  if (done.exit_code != 0) fmt::print(stderr, "curl: {}\n", done.err);
  return done.exit_code == 0;
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double mib = static_cast<double>(kBig) / (1 << 20);
  fmt::print("{:<22} ours {:7.3f} s ({:6.0f} MiB/s)   curl {:7.3f} s ({:6.0f} MiB/s)   ratio {:.3f}\n", what,
             median(ours), mib / median(ours), median(theirs), mib / median(theirs), median(ours) / median(theirs));
}

// This process's peak resident memory in KiB (VmHWM).
long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

// The child run: connects (listing "/"), then lists `path` once, and prints its peak memory
// before and after that listing.
int child(int argc, char** argv) {
  if (argc < 7) return 2;
  const RemoteParams params{.host = "127.0.0.1", .username = argv[4], .password = argv[5], .root_path = "/",
                            .port = static_cast<std::uint16_t>(std::stoi(argv[3])), .insecure_http = true,
                            .protocol = RemoteProtocol::WebDav};
  auto dav = webdav_connect(params);
  if (!dav) return 3;
  const long before = peak_kib();
  auto listed = (*dav)->list_dir(argv[6]);
  if (!listed) return 4;
  fmt::print("{} {} {}\n", before, peak_kib(), listed->size());
  return 0;
}

struct ChildPeak {
  long before_kib = -1, after_kib = -1;
  std::size_t rows = 0;
};

// A fresh process of this program lists `path`, so nothing this one holds counts.
ChildPeak child_peak(const WebDavServer& server, const std::string& path) {
  const ProcessResult done = run_process({fs::read_symlink("/proc/self/exe").string(), kName, "--child",
                                          std::to_string(server.port()), server.user, server.password, path});
  ChildPeak peak;
  if (done.exit_code == 0) std::sscanf(done.out.c_str(), "%ld %ld %zu", &peak.before_kib, &peak.after_kib, &peak.rows);
  return peak;
}

int run(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[2]) == "--child") return child(argc, argv);
  WebDavServer server(WebDavServerKind::Lighttpd);
  if (!server.started()) {
    fmt::print(stderr, "lighttpd did not start: {}\n", server.log());
    return 1;
  }
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  const std::string user = server.user + ":" + server.password;

  // The listing first, while this process is small.
  fs::create_directories(server.root() / "many");
  for (int i = 0; i < kEntries; ++i) {
    const fs::path file = server.root() / "many" / fmt::format("entry number {:06} of the big folder.txt", i);
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  TempDir local;
  const fs::path request = local.write("propfind.xml",
                                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\">\n"
                                       "  <d:prop>\n    <d:displayname/>\n    <d:getcontentlength/>\n"
                                       "    <d:getlastmodified/>\n    <d:resourcetype/>\n  </d:prop>\n</d:propfind>");
  const fs::path body = local.path() / "body.xml";
  const double curl_listing = seconds([&] {
    return curl_ok({"-sS", "-f", "-u", user, "-X", "PROPFIND", "-H", "depth: 1", "-H", "content-type: application/xml",
                    "--data-binary", "@" + request.string(), "-o", body.string(), base + "/many"});
  });
  auto dav = webdav_connect(params_for(server, server.port()));
  if (!dav) {
    fmt::print(stderr, "connect: {}\n", dav.error());
    return 1;
  }
  std::size_t rows = 0;
  const double our_listing = seconds([&] {
    auto listed = (*dav)->list_dir("/many");
    rows = listed ? listed->size() : 0;
    return listed.has_value();
  });
  const ChildPeak peak = child_peak(server, "/many");
  fmt::print("PROPFIND of {} entries: {} rows in {:.3f} s (curl fetches the body in {:.3f} s)\n", kEntries, rows,
             our_listing, curl_listing);
  fmt::print("  reply body {:.1f} MiB; the listing raised a fresh process's peak memory by {:.1f} MiB "
             "(from {:.1f} to {:.1f} MiB, the {} rows themselves included)\n",
             static_cast<double>(fs::file_size(body)) / (1 << 20), (peak.after_kib - peak.before_kib) / 1024.0,
             peak.before_kib / 1024.0, peak.after_kib / 1024.0, peak.rows);
  fs::remove_all(server.root() / "many");

  std::mt19937_64 rng(7);
  write_random(server.root() / "big.bin", kBig, rng);
  const fs::path source = local.path() / "source.bin";
  write_random(source, kBig, rng);
  const fs::path target = local.path() / "down.bin";
  std::vector<double> ours_down, curl_down, ours_up, curl_up;
  for (int round = 0; round < kRounds; ++round) {
    ByteCounter counter{0};
    ours_down.push_back(seconds([&] {
      return (*dav)->download("/big.bin", target.string(), counter, CancelSignal::never()).kind == TransferKind::Done;
    }));
    fs::remove(target);
    curl_down.push_back(seconds([&] { return curl_ok({"-sS", "-f", "-u", user, "-o", target.string(), base + "/big.bin"}); }));
    fs::remove(target);
    ours_up.push_back(seconds([&] {
      return (*dav)->upload(source.string(), "/up.bin", counter, CancelSignal::never()).kind == TransferKind::Done;
    }));
    fs::remove(server.root() / "up.bin");
    curl_up.push_back(seconds([&] { return curl_ok({"-sS", "-f", "-u", user, "-T", source.string(), base + "/up.bin"}); }));
    fs::remove(server.root() / "up.bin");
  }
  report("download 200 MiB", ours_down, curl_down);
  report("upload 200 MiB", ours_up, curl_up);
  return 0;
}

const bool registered = register_remote_bench(kName, run);

}  // namespace
}  // namespace bl
