// Owns: SHA-256 digests of local files, their hexadecimal text, `.sha256` side-car files and
// the batch checksum worker. Does not: decide what a mismatch means (callers do).
#pragma once
#include "core/channel.h"
#include "core/result.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bl {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Files are read in blocks of this size, through one buffer per thread.
inline constexpr std::size_t SHA256_BLOCK = 1024 * 1024;

// The digest of the file's whole content, or the system's error text.
Result<Sha256Digest> file_sha256(const std::string& path);

// 64 lower-case hexadecimal digits, in byte order.
std::string digest_hex(const Sha256Digest& digest);

// The path's text followed by ".sha256".
std::string sha256_sidecar_path(std::string_view path);

// Writes "<hex>  <final name>\n" to the side-car of `path`, replacing any previous content.
Status write_sha256_sidecar(const std::string& path, const Sha256Digest& digest);
// The same for the file `name` of an open folder; a link in the side-car's place is refused.
Status write_sha256_sidecar_at(int folder_fd, const std::string& name, const Sha256Digest& digest);

// The first white-space-separated token that is 64 hexadecimal digits once its leading
// "*" characters are removed; nothing when no token qualifies.
std::optional<Sha256Digest> parse_sha256_sidecar(std::string_view text);

struct ChecksumResult {
  std::string path;
  std::optional<Sha256Digest> digest;  // absent when the file could not be opened or read
};

struct ChecksumEvent {
  struct Progress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
  };
  // In input order; shorter than the input after a cancellation.
  struct Done {
    std::vector<ChecksumResult> results;
  };
  std::variant<Progress, Done> value;
};

// The batch worker: one Progress per hashed file, then exactly one Done. `cancel` is looked
// at before each file and each block; a file cut short is left out of the results.
void run_checksums(Sender<ChecksumEvent> events, std::vector<std::string> paths,
                   std::shared_ptr<std::atomic<bool>> cancel);

}  // namespace bl
