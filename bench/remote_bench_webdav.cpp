// WebDAV: our download and upload against the curl command line on the same lighttpd, and a
// PROPFIND of a folder of 100,000 entries against curl fetching its reply, alone and followed by
// a bare expat pass over it, with our peak memory printed beside the reply's size.
#include "bench_support.h"
#include "remote_bench.h"
#include "remote/webdav/webdav.h"
#include "support/webdav_server.h"

#include <expat.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bl {

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 100'000;
// Ours reads the reply as it comes in, so it may take at most this much of the time curl takes
// to fetch it plus the time expat takes to only read it.
constexpr double kFetchAndParseTarget = 1.2;

// Expat over the file without namespace processing, counting elements and doing nothing else:
// the least any reader of the reply does. False when the file does not read as XML or holds none.
bool bare_expat_pass(const fs::path& file) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::uint64_t elements = 0;
  XML_SetUserData(parser, &elements);
  XML_SetStartElementHandler(parser, [](void* count, const XML_Char*, const XML_Char**) {
    ++*static_cast<std::uint64_t*>(count);
  });
  std::ifstream in(file, std::ios::binary);
  std::vector<char> block(128 * 1024);
  bool read = true;
  while (read && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    read = XML_Parse(parser, block.data(), static_cast<int>(in.gcount()), XML_FALSE) == XML_STATUS_OK;
  }
  read = read && XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
  if (!read) fmt::print(stderr, "bare expat pass: {}\n", XML_ErrorString(XML_GetErrorCode(parser)));
  XML_ParserFree(parser);
  return read && elements > 0;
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

// Our listing (its connection opened in each round, as curl opens its own) against curl
// fetching the same reply, alone and then read by a bare expat pass, then the peak memory of one
// more listing of ours. False when a run failed.
bool listing_row(const WebDavServer& server, const CurlPeer& peer, int rounds) {
  fs::create_directories(server.root() / "many");
  for (int i = 0; i < kEntries; ++i) {
    const fs::path file = server.root() / "many" / fmt::format("entry number {:06} of the big folder.txt", i);
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  const fs::path request = peer.local / "propfind.xml";
  std::ofstream(request) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\">\n  <d:prop>\n"
                            "    <d:getcontentlength/>\n    <d:getlastmodified/>\n"
                            "    <d:resourcetype/>\n  </d:prop>\n</d:propfind>";
  const fs::path body = peer.local / "body.xml";
  std::size_t rows = 0;
  const auto list = [&] {
    Result<std::unique_ptr<RemoteFs>> dav = peer.connect();
    Result<std::vector<RemoteEntry>> listed = dav ? (*dav)->list_dir("/many") : std::unexpected(dav.error());
    if (!listed) fmt::print(stderr, "webdav listing failed: {}\n", listed.error());
    rows = listed ? listed->size() : 0;
    return rows == static_cast<std::size_t>(kEntries);
  };
  const auto fetch = [&] {
    return run_curl(peer, {"-X", "PROPFIND", "-H", "depth: 1", "-H", "content-type: application/xml", "--data-binary",
                           "@" + request.string(), "-o", body.string(), peer.url + "many"});
  };
  const std::vector<double> medians =
      timed_row(fmt::format("webdav PROPFIND of {} entries", kEntries), rounds, {"ours (the rows built)", list},
                {{"curl (the reply fetched)", fetch},
                 {"curl + bare expat (fetched, then read)", [&] { return fetch() && bare_expat_pass(body); },
                  kFetchAndParseTarget}});
  const long growth = peak_growth_kib([&] { (void)list(); });
  fmt::print("{:<40} {} rows from a reply of {:.1f} MiB; peak memory growth while listing {:.1f} MiB (the rows "
             "themselves included)\n",
             "", rows, static_cast<double>(fs::file_size(body)) / (1 << 20), growth / 1024.0);
  fs::remove_all(server.root() / "many");
  return std::ranges::none_of(medians, [](double t) { return t < 0; });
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
  const bool listed = listing_row(server, peer, args.rounds);
  const bool moved = curl_transfer_rows(peer, args.mib << 20, args.rounds);
  return listed && moved ? 0 : 1;
}

const bool registered = register_remote_bench("webdav", run_webdav_bench);

}  // namespace

}  // namespace bl
