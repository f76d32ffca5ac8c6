// WebDAV: our download and upload against the curl command line on the same lighttpd, and a
// PROPFIND of a folder of 100,000 entries, whose peak memory is printed beside the reply's size.
#include "bench_support.h"
#include "remote_bench.h"
#include "remote/webdav/webdav.h"
#include "support/webdav_server.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bl {

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100'000;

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

void run_listing(const WebDavServer& server, const CurlPeer& peer, RemoteFs& dav, const fs::path& local) {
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
  const auto fetched = std::chrono::steady_clock::now();
  run_curl(peer, {"-X", "PROPFIND", "-H", "depth: 1", "-H", "content-type: application/xml", "--data-binary",
                  "@" + request.string(), "-o", body.string(), peer.url + "many"});
  const double curl_time = seconds_since(fetched);
  std::size_t rows = 0;
  double our_time = 0;
  const long growth = peak_growth_kib([&] {
    const auto listing = std::chrono::steady_clock::now();
    auto listed = dav.list_dir("/many");
    our_time = seconds_since(listing);
    if (!listed) fmt::print(stderr, "webdav listing failed: {}\n", listed.error());
    rows = listed ? listed->size() : 0;
  });
  fmt::print("webdav PROPFIND of {} entries: {} rows in {:.3f} s (curl fetches the reply in {:.3f} s); reply {:.1f} "
             "MiB, peak memory growth while listing {:.1f} MiB (the rows themselves included)\n",
             kEntries, rows, our_time, curl_time, static_cast<double>(fs::file_size(body)) / (1 << 20),
             growth / 1024.0);
  fs::remove_all(server.root() / "many");
}

int run_webdav_bench(const RemoteBenchArgs& args) {
  WebDavServer server(WebDavServerKind::Lighttpd);
  if (!server.started()) {
    fmt::print(stderr, "webdav: lighttpd did not start:\n{}\n", server.log());
    return 1;
  }
  const RemoteParams params{.host = "127.0.0.1", .username = server.user, .password = server.password,
                            .root_path = "/", .port = server.port(), .insecure_http = true,
                            .protocol = RemoteProtocol::WebDav};
  const CurlPeer peer{
      .name = "webdav",
      .connect = [params] { return webdav_connect(params); },
      .curl = {"/usr/bin/curl", "-s", "-S", "-f", "-u", server.user + ":" + server.password},
      .url = fmt::format("http://127.0.0.1:{}/", server.port()),
      .server_root = server.root(),
      .local = server.root().parent_path() / "local",
  };
  fs::create_directories(peer.local);
  Result<std::unique_ptr<RemoteFs>> dav = peer.connect();
  if (!dav) {
    fmt::print(stderr, "webdav: {}\n", dav.error());
    return 1;
  }
  run_listing(server, peer, **dav, peer.local);
  return curl_transfer_rows(peer, args.mib << 20, args.rounds) ? 0 : 1;
}

const bool registered = register_remote_bench("webdav", run_webdav_bench);

}  // namespace

}  // namespace bl
