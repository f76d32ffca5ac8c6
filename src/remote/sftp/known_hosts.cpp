// The known_hosts file: OpenSSH's line format, plain and hashed ("|1|salt|hmac") host
// entries, @revoked lines, and the rewrite after an accepted key.
#include <libssh/libssh.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include "core/paths.h"
#include "core/utf8.h"
#include "platform/atomic_file.h"
#include "platform/user_dirs.h"
#include "remote/sftp/session.h"

namespace bl {
namespace {

// Keeps empty pieces, so "a,,b" gives three and empty text gives one empty piece. The result is
// never empty, which known_hosts_with relies on when it calls back().
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

constexpr std::string_view kBlanks = " \t";

// A line's fields: OpenSSH separates them by any run of blanks and tabs.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = line.find_first_not_of(kBlanks); at != std::string_view::npos;) {
    const std::size_t end = line.find_first_of(kBlanks, at);
    out.push_back(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kBlanks, end);
  }
  return out;
}

// Standard Base64 with "=" padding; carriage returns and line feeds inside are skipped.
std::optional<std::string> base64_decode(std::string_view text) {
  std::string clean;
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  // Whole groups of four characters are required, so unpadded text is refused, and so is text that
  // is empty once its line ends are gone.
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && clean[clean.size() - 1 - pad] == '=') ++pad;
  // EVP_DecodeBlock counts padding as zero bytes: "QQ==" gives n = 3 with pad = 2, leaving the one
  // real byte.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes but leaves out of its count: one byte needs 5, and n is 4.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The algorithm name a key blob starts with (an SSH string), or nothing.
std::optional<std::string> blob_type(std::string_view blob) {
  if (blob.size() < 4) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  // The length is big-endian: 0, 0, 0, 11 announces the eleven characters of "ssh-ed25519".
  const std::size_t length = (std::size_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
  // The size check above keeps this subtraction from wrapping, and a length past the end of the
  // blob is refused before substr could quietly shorten the name.
  if (length == 0 || length > blob.size() - 4) return std::nullopt;
  return std::string(blob.substr(4, length));
}

}  // namespace

// Decodes the key column of a line. The type comes from inside the blob, not from the line's own
// type column, so later comparisons rest on what the key itself says.
std::optional<PublicKey> decode_public_key(std::string_view field) {
  std::optional<std::string> blob = base64_decode(field);
  if (!blob) return std::nullopt;
  std::optional<std::string> type = blob_type(*blob);
  if (!type) return std::nullopt;
  ssh_key parsed = nullptr;
  // Encoded afresh because base64_decode skips line ends within the field; libssh gets the plain
  // form of the same bytes.
  const std::string encoded = base64_encode(*blob);
  const int rc = ssh_pki_import_pubkey_base64(encoded.c_str(), ssh_key_type_from_name(type->c_str()), &parsed);
  // The import only tests that libssh can parse the key. The parsed form is dropped, and callers
  // compare raw blobs.
  ssh_key_free(parsed);
  if (rc != SSH_OK) return std::nullopt;
  return PublicKey{std::move(*type), std::move(*blob)};
}

namespace {

// The salt is the HMAC-SHA1 key and the pattern is the message, so a hashed host can be tested but
// not read back. The entry must start with "|1|", as the first three characters are cut unchecked.
bool hashed_entry_matches(std::string_view entry, std::string_view pattern) {
  // "|1|" salt "|" hash, both Base64.
  const std::vector<std::string_view> parts = split(entry.substr(3), '|');
  if (parts.size() != 2) return false;
  const std::optional<std::string> salt = base64_decode(parts[0]);
  const std::optional<std::string> hash = base64_decode(parts[1]);
  if (!salt || !hash) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(pattern.data()), pattern.size(), digest, &length) == nullptr)
    return false;
  return hash->size() == length && std::memcmp(hash->data(), digest, length) == 0;
}

// Plain entries match by exact, case-sensitive text: "*.example.org" is no wildcard here and
// equals only itself.
bool entry_matches(std::string_view entry, std::string_view pattern) {
  if (entry.starts_with("|1|")) return hashed_entry_matches(entry, pattern);
  return entry == pattern;
}

bool host_list_matches(std::string_view list, std::string_view pattern) {
  for (std::string_view entry : split(list, ','))
    if (entry_matches(entry, pattern)) return true;
  return false;
}

// Guards the set of session keys and the read-and-rewrite of the file, among the threads of this
// process only.
std::mutex& known_hosts_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The file's text; a missing file (or one that cannot exist, below a file) is empty, any other
// failure refuses.
Result<std::string> read_known_hosts_file(const std::string& path) {
  struct stat info{};
  // Only a path that does not exist counts as empty. Were a denied read treated the same way,
  // every recorded host would look new.
  if (stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::string();
  return read_whole_file(path);
}

// Keys accepted in this run that the file could not keep, by file and host pattern: they hold
// for the rest of the session. Guarded by known_hosts_mutex.
std::set<std::tuple<std::string, std::string, std::string, std::string>>& accepted_this_session() {
  static std::set<std::tuple<std::string, std::string, std::string, std::string>> keys;
  return keys;
}

// The blob is part of the entry, so an accepted key does not cover a different one that the same
// host presents later.
auto session_entry(const std::string& path, const std::string& pattern, const PublicKey& key) {
  return std::tuple{path, pattern, key.type, key.blob};
}

// Writes the accepted key into the file; the first failure's text.
Status save_accepted_key(const std::string& path, const std::string& pattern, const PublicKey& key) {
  // Read again under the lock so that two connections saving at once both keep their key.
  Result<std::string> text = read_known_hosts_file(path);
  // Stopping here keeps an unreadable file from being replaced by one that holds just the new key.
  if (!text) return fail(text.error());
  if (Status made = create_private_folders(parent_path(path)); !made) return made;
  return write_file_atomic(path, known_hosts_with(*text, pattern, key), 0600);
}

}  // namespace

// Port 22 gives the bare host, another port the bracketed form: "example.org" with 2222 becomes
// "[example.org]:2222". Lookups, hashed entries and saved lines all use this text, so a change
// here would orphan stored entries.
std::string host_pattern(std::string_view host, std::uint16_t port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// SHA-256 over the raw blob, with the padding removed as OpenSSH prints it: 32 bytes encode to 44
// characters, of which 43 remain.
std::string key_fingerprint(const PublicKey& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.blob.data(), key.blob.size(), digest, &length, EVP_sha256(), nullptr);
  std::string text = base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
  while (text.ends_with('=')) text.pop_back();
  return "SHA256:" + text;
}

// Goes through the whole file instead of stopping at the first match, because a later @revoked
// line must still outrank an equal key found earlier.
Result<HostKeyLookup> check_known_hosts(std::string_view file_text, std::string_view pattern, const PublicKey& key) {
  if (!valid_utf8(file_text)) return fail("known_hosts is not UTF-8");
  HostKeyLookup lookup;
  bool changed = false;
  bool equal = false;
  bool revoked = false;
  for (std::string_view line : split(file_text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> fields = fields_of(line);
    if (fields.empty() || fields[0].starts_with('#')) continue;
    // "@revoked hosts type key"; every other marker never matches.
    const bool revocation = fields[0] == "@revoked";
    if (fields[0].starts_with('@') && !revocation) continue;
    const std::size_t hosts = revocation ? 1 : 0;
    // A plain line needs three fields and a revoked one four; what follows the key, such as a
    // comment, is ignored.
    if (fields.size() < hosts + 3 || !host_list_matches(fields[hosts], pattern)) continue;
    const std::optional<PublicKey> stored = decode_public_key(fields[hosts + 2]);
    // An unreadable key on a matching line fails the whole lookup, since skipping it could make a
    // recorded host look new. Lines for other hosts are not decoded.
    if (!stored) return fail("known_hosts holds a key that cannot be read");
    // A key of another type is no evidence of a change: a host recorded only with an RSA key that
    // now presents an Ed25519 one comes out as New.
    if (stored->type != key.type) continue;
    if (revocation) {
      revoked = revoked || stored->blob == key.blob;
    } else if (stored->blob == key.blob) {
      equal = true;
    } else if (!changed) {
      changed = true;
      lookup.known_fingerprint = key_fingerprint(*stored);
    }
  }
  // Revoked wins over all else, and Changed over Known: with two stored keys of the same type, one
  // equal and one different, the answer is Changed.
  lookup.check = revoked ? HostKeyCheck::Revoked
                 : changed ? HostKeyCheck::Changed
                 : equal   ? HostKeyCheck::Known
                           : HostKeyCheck::New;
  return lookup;
}

// Returns the text with the pattern taken out of every unmarked line, whatever the key type there,
// and one new line added at the end. Kept lines lose their leading blanks, and CRLF becomes LF.
std::string known_hosts_with(std::string_view file_text, std::string_view pattern, const PublicKey& key) {
  std::string out;
  std::vector<std::string_view> lines = split(file_text, '\n');
  if (lines.back().empty()) lines.pop_back();  // nothing follows a final line feed
  for (std::string_view line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // On a blank line the search gives npos, and min turns that into the full length, leaving an
    // empty line that is kept below.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(kBlanks)));
    const std::size_t space = line.find_first_of(kBlanks);
    const std::string_view list = line.substr(0, space);
    // Marker lines pass through untouched, so accepting a key cannot lift a revocation.
    if (line.starts_with('#') || line.starts_with('@') || !host_list_matches(list, pattern)) {
      out.append(line).push_back('\n');
      continue;
    }
    std::string kept;
    for (std::string_view entry : split(list, ',')) {
      // Only this host leaves a shared line: removing "a" from "a,b type key" keeps "b type key".
      // A line left without hosts is dropped with its key.
      if (entry_matches(entry, pattern)) continue;
      if (!kept.empty()) kept += ',';
      kept += entry;
    }
    if (kept.empty()) continue;
    out.append(kept).append(space == std::string_view::npos ? std::string_view() : line.substr(space)).push_back('\n');
  }
  // A file that holds nothing else starts with an empty line, as an appended entry would.
  if (out.empty()) out = "\n";
  out.append(pattern).append(" ").append(key.type).append(" ").append(base64_encode(key.blob)).push_back('\n');
  return out;
}

// Settles a key by the file first, then by the keys accepted in this session, and last by asking.
// A revoked key or a failed lookup is refused without a question.
HostKeyAnswer verify_host_key(const std::optional<std::string>& path, std::string_view host, std::uint16_t port,
                              const PublicKey& key, const HostKeyPromptFn& prompt, const UnsavedKeyFn& unsaved) {
  const std::string pattern = host_pattern(host, port);
  Result<HostKeyLookup> lookup = HostKeyLookup{};
  if (path) {
    Result<std::string> text = read_known_hosts_file(*path);
    lookup = text ? check_known_hosts(*text, pattern, key) : std::unexpected(text.error());
  }
  if (!lookup) return HostKeyAnswer::Refuse;
  switch (lookup->check) {
    case HostKeyCheck::Known: return HostKeyAnswer::Accept;
    case HostKeyCheck::Revoked: return HostKeyAnswer::Refuse;
    case HostKeyCheck::New:
    case HostKeyCheck::Changed: break;
  }
  {
    // The lock ends with this block, before the prompt, so a question waiting for its answer does
    // not hold up other connections.
    std::lock_guard lock(known_hosts_mutex());
    // Reached only after the file's verdict, so a key revoked there is refused even if it was
    // accepted earlier in the session.
    if (path && accepted_this_session().contains(session_entry(*path, pattern, key))) return HostKeyAnswer::Accept;
  }
  // With nobody to ask, a new or changed key is refused.
  if (!prompt) return HostKeyAnswer::Refuse;
  const std::string fingerprint = key_fingerprint(key);
  const HostKeyPrompt question = lookup->check == HostKeyCheck::New
                                     ? HostKeyPrompt(HostKeyNew{key.type, fingerprint})
                                     : HostKeyPrompt(HostKeyChanged{key.type, lookup->known_fingerprint, fingerprint});
  if (prompt(question) != HostKeyAnswer::Accept) return HostKeyAnswer::Refuse;
  if (!path) return HostKeyAnswer::Accept;  // nothing remembers it
  Status saved;
  {
    std::lock_guard lock(known_hosts_mutex());
    saved = save_accepted_key(*path, pattern, key);
    // A key the file keeps is the file's to answer for; one it could not keep is remembered here.
    if (!saved) accepted_this_session().insert(session_entry(*path, pattern, key));
  }
  // Called after the lock is released. A failed save is reported but does not undo the acceptance.
  if (!saved && unsaved) unsaved(saved.error());
  return HostKeyAnswer::Accept;
}

}  // namespace bl
