// WebDAV: our download and upload against the curl command line on the same lighttpd, and a
// PROPFIND of a folder of 100,000 entries, whose peak memory is printed beside the reply's size.
#include "random_file.h"
#include "remote_bench.h"
#include "remote/webdav/webdav.h"
#include "support/process.h"
#include "support/webdav_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace bl {

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100'000;

void curl(const WebDavServer& server, std::vector<std::string> request) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-s", "-S", "-f", "-u", server.user + ":" + server.password};
  argv.insert(argv.end(), request.begin(), request.end());
  const ProcessResult result = run_process(argv);
  if (result.exit_code != 0) fmt::print(stderr, "curl failed: {}\n", result.err);
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The growth of resident memory at its peak while `once` runs: free heap goes back to the
// system first and the peak mark is reset, so only what `once` touches counts.
long peak_growth_kib(const std::function<void()>& once) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = status_kib("VmRSS");
  once();
  return status_kib("VmHWM") - before;
}

void run_listing(const WebDavServer& server, RemoteFs& dav, const fs::path& local) {
  fs::create_directories(server.root() / "many");
  for (int i = 0; i < kEntries; ++i) {
    const fs::path file = server.root() / "many" / fmt::format("entry number {:06} of the big folder.txt", i);
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  const fs::path request = local / "propfind.xml";
  std::ofstream(request) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n"
                            "    <d:displayname/>\n    <d:getcontentlength/>\n    <d:getlastmodified/>\n"
                            "    <d:resourcetype/>\n  </d:prop>\n</d:propfind>";
  const fs::path body = local / "body.xml";
  const auto curl_time = best_of(1, [&] {
    curl(server, {"-X", "PROPFIND", "-H", "depth: 1", "-H", "content-type: application/xml", "--data-binary",
                  "@" + request.string(), "-o", body.string(),
                  fmt::format("http://127.0.0.1:{}/many", server.port())});
  });
  std::size_t rows = 0;
  std::chrono::duration<double> our_time{};
  const long growth = peak_growth_kib([&] {
    our_time = best_of(1, [&] {
      auto listed = dav.list_dir("/many");
      if (!listed) fmt::print(stderr, "webdav listing failed: {}\n", listed.error());
      rows = listed ? listed->size() : 0;
    });
  });
  fmt::print("webdav PROPFIND of {} entries: {} rows in {:.3f} s (curl fetches the reply in {:.3f} s); reply {:.1f} "
             "MiB, peak memory growth while listing {:.1f} MiB (the rows themselves included)\n",
             kEntries, rows, our_time.count(), curl_time.count(), static_cast<double>(fs::file_size(body)) / (1 << 20),
             growth / 1024.0);
  fs::remove_all(server.root() / "many");
}

void run_webdav(std::uint64_t bytes, int rounds) {
  WebDavServer server(WebDavServerKind::Lighttpd);
  if (!server.started()) {
    fmt::print(stderr, "webdav: lighttpd did not start:\n{}\n", server.log());
    return;
  }
  const RemoteParams params{.host = "127.0.0.1", .username = server.user, .password = server.password,
                            .root_path = "/", .port = server.port(), .insecure_http = true,
                            .protocol = RemoteProtocol::WebDav};
  Result<std::unique_ptr<RemoteFs>> dav = webdav_connect(params);
  if (!dav) {
    fmt::print(stderr, "webdav: {}\n", dav.error());
    return;
  }
  const fs::path local = server.root().parent_path() / "local";
  fs::create_directories(local);
  run_listing(server, **dav, local);

  std::mt19937_64 random(bytes);
  write_random(server.root() / "big.bin", bytes, random);
  write_random(local / "up.bin", bytes, random);
  const std::string url = fmt::format("http://127.0.0.1:{}/", server.port());
  const auto transfer = [](TransferOutcome outcome) {
    if (outcome.kind != TransferKind::Done) fmt::print(stderr, "webdav transfer failed: {}\n", outcome.error);
  };
  ByteCounter counter{0};
  const auto ours_down = best_of(rounds, [&] {
    transfer((*dav)->download("/big.bin", (local / "ours.bin").string(), counter, CancelSignal::never()));
  });
  const auto curl_down = best_of(rounds, [&] { curl(server, {"-o", (local / "curl.bin").string(), url + "big.bin"}); });
  print_ratio("webdav download", "curl", bytes, ours_down, curl_down);

  const auto ours_up = best_of(rounds, [&] {
    transfer((*dav)->upload((local / "up.bin").string(), "/ours-up.bin", counter, CancelSignal::never()));
  });
  const auto curl_up = best_of(rounds, [&] { curl(server, {"-T", (local / "up.bin").string(), url + "curl-up.bin"}); });
  print_ratio("webdav upload", "curl", bytes, ours_up, curl_up);
}

// remote_bench webdav [MiB per file, default 200] [rounds, default 3]
int run_webdav_bench(int argc, char** argv) {
  const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  run_webdav(mib << 20, rounds);
  return 0;
}

const bool registered = register_remote_bench("webdav", run_webdav_bench);

}  // namespace

}  // namespace bl
