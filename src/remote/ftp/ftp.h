// Owns: the FTP implementation of RemoteFs over libcurl (one control connection per object,
// reused for every command) and the parser of FTP listing lines.
// Does not: speak FTPS, send TYPE A for transfers or leave the server's working folder changed.
#pragma once
#include "remote/remote.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bl {

struct FtpOptions {
  // Bounds connecting, each wait for a reply (closing included) and any stretch of a transfer
  // with no byte moving (a paused job does not count).
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // A LIST reply is held whole before it is read: at most this much (a line is an entry).
  ListingLimits listing = {.bytes = std::uint64_t{256} << 20};
};

// Connects to `host`:`port` and logs in with USER and, when asked, PASS. The connection
// opened is the caller's alone (see RemoteFs for sharing it). A cancel of `signal` ends the
// set-up at once with kLoginCancelledText.
Result<std::unique_ptr<RemoteFs>> ftp_connect(const RemoteParams& params, const FtpOptions& options = {},
                                              const CancelSignal& signal = CancelSignal::never());

// The rows of a LIST reply, in its order: UNIX long-listing and DOS/IIS lines, times taken as
// UTC; a time of day without a year is in the year of `now` unless that puts it more than a
// day ahead of `now` (then it is last year). Lines it cannot read ("total 12", messages) and
// names that are not one plain component ("." and "..", "a/b") give no row; "l" rows are links. Invalid UTF-8
// becomes U+FFFD; lines end at LF, with one CR before it removed.
std::vector<RemoteEntry> ftp_list_entries(std::string_view listing, std::chrono::system_clock::time_point now);

// The first line of a LIST reply when it holds lines but not one reads as a row, "total N"
// aside (an empty folder's): a server's error written as the listing. None otherwise.
std::optional<std::string> ftp_unread_listing(std::string_view listing);

// The rows of an MLSD reply, in its order: facts type (links: OS.unix=slink or symlink), size,
// modify (UTC) and unique read, the folder itself and its parent left out, names as for
// ftp_list_entries.
std::vector<RemoteEntry> ftp_mlsd_entries(std::string_view listing);

// The names that UNIX long-listing rows of the reply show as links ("lrwxrwxrwx ... name ->
// target"), in their order.
std::vector<std::string> ftp_link_names(std::string_view listing);

}  // namespace bl
