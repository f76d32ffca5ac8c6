/*
 * Seals texts with libsodium's secretbox under one key file per user, and opens them again. Both
 * directions load the key into a KeyHolder that lives for that one call; protect may create the
 * key file, while unprotect needs an existing one. The sealed bytes are the nonce followed by the
 * MAC and ciphertext, carried as Base64, and unprotect takes these layers off in reverse order.
 */
#include "platform/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/paths.h"
#include "core/utf8.h"
#include "platform/user_dirs.h"

namespace bl {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// sodium_init gives 1 when the library is already set up, so only a negative result is a failure
// and repeated calls do no harm.
Status ready() {
  if (sodium_init() < 0) return fail("libsodium could not start");
  return {};
}

std::string error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// The checks use fstat on the open descriptor, so they describe the same file the key bytes are
// then read from, even if the path is renamed meanwhile.
Status read_key(int fd, const std::string& path, Key& key) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return fail(error_text(path));
  if (!S_ISREG(st.st_mode)) return fail(path + ": not a regular file");
  if (st.st_uid != geteuid()) return fail(path + ": belongs to another user");
  // Any group or other bit refuses the key: mode 0600 passes, 0640 does not.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return fail(path + ": readable or writable by others");
  std::size_t got = 0;
  while (got < key.size()) {
    const ssize_t n = read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // One byte more is asked for so that the size must match exactly: a 32-byte file gives 0 here
  // and passes, a 33-byte file gives 1 and is refused.
  unsigned char extra = 0;
  if (got != key.size() || read(fd, &extra, 1) != 0) return fail(path + ": damaged key");
  return {};
}

Status open_key(const std::string& path, Key& key) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; read_key then turns it
  // away as not a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail(error_text(path));
  Status status = read_key(fd, path, key);
  close(fd);
  return status;
}

Status create_key(const std::string& path, Key& key) {
  if (auto made = create_private_folders(parent_path(path)); !made) return made;
  // O_EXCL makes the open fail when the name is taken, so an existing key is never overwritten;
  // texts sealed with it would no longer open.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error_text(path));
  randombytes_buf(key.data(), key.size());
  Status status;
  std::size_t done = 0;
  while (status && done < key.size()) {
    const ssize_t n = write(fd, key.data() + done, key.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) status = fail(error_text(path));
    else done += static_cast<std::size_t>(n);
  }
  if (status && fsync(fd) != 0) status = fail(error_text(path));
  close(fd);
  // A partly written key must not stay: read_key would refuse it as damaged on later calls, and
  // load_key would not create another while the name exists.
  if (!status) unlink(path.c_str());
  return status;
}

// lstat makes a dangling link count as present. Errors other than ENOENT also count as present, so
// that open_key reports them.
bool missing(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

enum class KeyUse : bool { Open, OpenOrCreate };

// The existing key, or with OpenOrCreate a new one when there is none yet (a concurrent
// creator wins).
Status load_key(KeyUse use, Key& key) {
  if (auto ok = ready(); !ok) return ok;
  const auto path = secret_key_path();
  if (!path) return fail(path.error());
  if (use == KeyUse::OpenOrCreate && missing(*path)) {
    Status created = create_key(*path, key);
    // A failed creation with the file now present means someone else made it in between, so their
    // key is opened instead.
    if (created || missing(*path)) return created;
  }
  return open_key(*path, key);
}

}  // namespace

Result<std::string> secret_key_path() {
  const auto data = system_user_folders().data;
  if (!data) return fail("no per-user data folder");
  return join_path(join_path(*data, "brisklane"), "secret.key");
}

Result<std::string> protect(std::string_view text) {
  KeyHolder holder;
  if (auto ok = load_key(KeyUse::OpenOrCreate, holder.key); !ok) return fail(ok.error());
  // For a 10-byte text this is 24 + 16 + 10 = 50 bytes, which become 68 Base64 characters.
  std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // A fresh nonce for each call makes equal texts give different blobs. It is stored in front
  // because unprotect needs the same one.
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()),
                        text.size(), out, holder.key.data());
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string encoded(sodium_base64_encoded_len(sealed.size(), variant), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), out, sealed.size(), variant);
  encoded.pop_back();  // the terminating zero
  return encoded;
}

Result<std::string> unprotect(std::string_view blob) {
  std::string cleaned;
  for (const char c : blob)
    if (std::string_view("\t\n\f\r =").find(c) == std::string_view::npos) cleaned += c;
  // Decoded bytes never outnumber their Base64 characters, so this size is enough; sealed_size
  // holds the real length.
  std::string sealed(cleaned.size(), '\0');
  std::size_t sealed_size = 0;
  // Decoding comes before load_key, so the library is initialised here too. With no end pointer
  // passed, a character outside the alphabet makes the decoder fail instead of stopping early.
  if (sodium_init() < 0 ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(sealed.data()), sealed.size(), cleaned.data(),
                        cleaned.size(), nullptr, &sealed_size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0)
    return fail("not a Base64 text");
  // Keeps the subtractions below from wrapping around. Exactly 40 bytes is valid and opens to an
  // empty text.
  if (sealed_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return fail("blob too short");
  KeyHolder holder;
  if (auto ok = load_key(KeyUse::Open, holder.key); !ok) return fail(ok.error());
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string text(sealed_size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), in + crypto_secretbox_NONCEBYTES,
                                 sealed_size - crypto_secretbox_NONCEBYTES, in, holder.key.data()) != 0)
    return fail("the blob does not open with this user's key");
  if (!valid_utf8(text)) return fail("the protected text is not UTF-8");
  return text;
}

}  // namespace bl
