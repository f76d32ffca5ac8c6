#include "briskops/checksum.h"

#include "briskops/job.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "names.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace bl {

namespace {
// By default OpenSSL frees its global state from an exit handler, while a detached job thread
// may still be ending and freeing its own thread state: a double free, or a block lost. The
// state lives as long as the process instead. Asked before main, so before any first use.
[[maybe_unused]] const bool crypto_kept_to_exit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The digest; nothing when `stop` was seen set before a read; or the system error. Only a
// regular file is read: opened non-blocking so a FIFO cannot hold the caller, then checked.
Result<std::optional<Sha256Digest>> hash_file(const std::string& path, const std::atomic<bool>* stop) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  FdCloser closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(ops_tr(NOT_REGULAR));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return fail("SHA-256 unavailable");
  // One block per thread, reused for every file: a fresh 1 MiB per file costs an allocation,
  // page faults and zero-filling each time.
  thread_local std::vector<unsigned char> block(SHA256_BLOCK);
  for (;;) {
    if (stop && stop->load()) return std::optional<Sha256Digest>{};
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got));
  }
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  return std::optional<Sha256Digest>{digest};
}

std::uint64_t size_following_links(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Byte length of the Unicode white-space character starting at `i` in UTF-8, 0 if none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  if (b0 == 0xc2 && (b1 == 0x85 || b1 == 0xa0)) return 2;                   // U+0085, U+00A0
  if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;                     // U+1680
  if (b0 == 0xe2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8a) || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf)) {
    return 3;                                                               // U+2000..200A, 2028, 2029, 202F
  }
  if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;                     // U+205F
  if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;                     // U+3000
  return 0;
}

std::optional<Sha256Digest> decode_digest(std::string_view token) {
  while (!token.empty() && token.front() == '*') token.remove_prefix(1);
  if (token.size() != 64) return std::nullopt;
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(token[2 * i]);
    const int low = hex_value(token[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}
}  // namespace

Result<Sha256Digest> file_sha256(const std::string& path) {
  auto hashed = hash_file(path, nullptr);
  if (!hashed) return fail(std::move(hashed.error()));
  return **hashed;
}

std::string digest_hex(const Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const auto byte : digest) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

std::string sha256_sidecar_path(std::string_view path) { return std::string(path) + ".sha256"; }

namespace {

Status write_sidecar(int folder_fd, const std::string& target, std::string_view name, int flags,
                     const Sha256Digest& digest) {
  const std::string line = digest_hex(digest) + "  " + display_text(name) + "\n";
  const int fd = ::openat(folder_fd, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  FdCloser closer{fd};
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(os_error_text(errno));
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace

Status write_sha256_sidecar(const std::string& path, const Sha256Digest& digest) {
  return write_sidecar(AT_FDCWD, sha256_sidecar_path(path), final_name(path).value_or(""), 0, digest);
}

Status write_sha256_sidecar_at(int folder_fd, const std::string& name, const Sha256Digest& digest) {
  return write_sidecar(folder_fd, sha256_sidecar_path(name), name, O_NOFOLLOW, digest);
}

std::optional<Sha256Digest> parse_sha256_sidecar(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t space = white_space_at(text, i)) {
      i += space;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && white_space_at(text, i) == 0) ++i;
    if (auto digest = decode_digest(text.substr(start, i - start))) return digest;
  }
  return std::nullopt;
}

void run_checksums(Sender<ChecksumEvent> events, std::vector<std::string> paths,
                   std::shared_ptr<std::atomic<bool>> cancel) {
  ChecksumEvent::Progress progress{0, paths.size(), 0, 0};
  for (const auto& path : paths) progress.bytes_total += size_following_links(path);
  std::vector<ChecksumResult> results;
  results.reserve(paths.size());
  const auto done = [&] { events.send(ChecksumEvent{ChecksumEvent::Done{std::move(results)}}); };
  for (const auto& path : paths) {
    if (cancel->load()) return done();
    const std::uint64_t size = size_following_links(path);
    auto hashed = hash_file(path, cancel.get());
    if (hashed && !*hashed) return done();
    results.push_back({path, hashed ? **hashed : std::optional<Sha256Digest>{}});
    progress.files_done = results.size();
    progress.bytes_done += size;
    events.send(ChecksumEvent{progress});
  }
  done();
}

}  // namespace bl
