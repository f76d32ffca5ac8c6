// Owns: the WebDAV implementation of RemoteFs over libcurl, the streaming multistatus reader
// over expat, request URLs, HTTP dates and status texts.
// Does not: choose when to connect (the connection flow does).
#pragma once
#include "remote/remote.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

struct WebDavOptions {
  // A PEM bundle trusted in place of the system's certificates; empty for the system's.
  std::string ca_file = {};
  // Bounds connecting, waiting for a reply head, and any stretch of a body with no byte
  // moving (a paused job does not count).
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // A PROPFIND reply is read as it arrives; only its entries are kept.
  ListingLimits listing{};
};

// Opens a connection and proves it by listing `root_path`; the listing's error otherwise. A
// cancel of `signal` ends that listing (the attempt was given up).
Result<std::unique_ptr<RemoteFs>> webdav_connect(const RemoteParams& params, const WebDavOptions& options = {},
                                                 const CancelSignal& signal = CancelSignal::never());

// "https://host:port" ("http" with insecure_http); the host exactly as given.
std::string webdav_base_url(const RemoteParams& params);

// `base` followed by `path` percent-encoded (percent_encode_path): every byte but A-Z a-z 0-9
// - . _ ~ written %XX, "/" kept.
std::string webdav_url(std::string_view base, std::string_view path);

// "HTTP 404 Not Found"; a code without a registered phrase gives "HTTP 599 <unknown status code>".
std::string http_status_text(long code);

// A date in any of HTTP's three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94
// 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") as a Windows file time, read by curl_getdate; none
// when it does not read, names a day its month does not have, lies before 1970 or does not fit.
std::optional<std::int64_t> parse_http_date(const std::string& text);

// What a multistatus body says: the rows of a listing (the listed folder itself left out) and
// the members whose own status is outside 2xx, written "href (status)".
struct Multistatus {
  std::vector<RemoteEntry> entries;
  std::vector<std::string> failed;
};

// Reads a multistatus body as it arrives, holding only the response being read. Elements
// count in the DAV: namespace (or none); properties count only from 2xx propstats. A response
// with a text longer than kMultistatusTextLimit is dropped, its text kept no further.
inline constexpr std::size_t kMultistatusTextLimit = 64 * 1024;
// A multistatus is a few elements deep, binds a few namespace prefixes and its tokens are short:
// a reply nested deeper, binding more prefixes at once, or with one token (a tag, a comment)
// longer, ends with listing_limit_error.
inline constexpr std::size_t kMultistatusDepthLimit = 256;
inline constexpr std::size_t kMultistatusPrefixLimit = 256;
inline constexpr std::uint64_t kMultistatusTokenLimit = 1 << 20;

class MultistatusReader {
 public:
  // `requested_path`: the server path that was asked for, not percent-encoded; `server` the
  // remote_label the limits' errors name.
  explicit MultistatusReader(std::string requested_path, std::string server = {});
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  // The first XML error stops the reader; later calls return it again.
  Status feed(std::string_view bytes);
  // Ends the document; a body cut short is an error. An empty body is an empty listing.
  Result<Multistatus> finish();
  // Responses and hrefs met so far, the entries a reply's limit counts.
  std::size_t items() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bl
