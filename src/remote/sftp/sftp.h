// Owns: the SFTP backend of RemoteFs over libssh (session opening, password login, the
// host-key check against the program's known_hosts file, listing, metadata operations,
// downloads and uploads), the host-key question and its answer.
// Does not: show the host-key question (the connection flow asks it from its dialog).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/text.h"
#include "remote/remote.h"

namespace bl {

// --- the host-key question ---

// The one answer to a host-key question across the program (its byte values are fixed).
enum class HostKeyAnswer : std::uint8_t { Accept = 0, Refuse = 1 };

// Fingerprints read "SHA256:" and 43 Base64 characters, as ssh-keygen -lf prints them.
struct HostKeyNew {
  std::string key_type;
  std::string fingerprint;
};
struct HostKeyChanged {
  std::string key_type;
  std::string known_fingerprint;
  std::string received_fingerprint;
};
using HostKeyPrompt = std::variant<HostKeyNew, HostKeyChanged>;

// Asks the person at the screen and blocks until the answer (no time-out). An empty
// function means nobody can answer: new and changed keys are refused.
using HostKeyPromptFn = std::function<HostKeyAnswer(const HostKeyPrompt&)>;

// --- the known_hosts file (OpenSSH's format) ---

enum class HostKeyCheck : std::uint8_t {
  Known,    // a stored key of the presented type equals it, none of that type differs
  New,      // no stored key of the presented type
  Changed,  // a stored key of the presented type differs (the first one is the known key)
  Revoked,  // a matching @revoked line holds the presented key
};

// A public key as OpenSSH writes it on one line: type name and the Base64 wire blob.
struct PublicKey {
  std::string type;  // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string blob;  // the SSH wire encoding (raw bytes)
};

struct HostKeyLookup {
  HostKeyCheck check = HostKeyCheck::New;
  std::string known_fingerprint;  // Changed only
};

// The text keys are stored under: the host for port 22, else "[host]:port".
std::string host_pattern(std::string_view host, std::uint16_t port);

// "SHA256:" and the unpadded Base64 of the blob's SHA-256.
std::string key_fingerprint(const PublicKey& key);

// Classifies `key` for the host pattern against the file's text. Fails on text that is
// not UTF-8 or a matching line whose key does not decode: such a file refuses every key.
Result<HostKeyLookup> check_known_hosts(std::string_view file_text, std::string_view pattern,
                                        const PublicKey& key);

// The file's text after accepting `key`: every entry matching the pattern leaves (a hashed
// entry or one host of a comma list by itself; @revoked lines stay), then one line
// "pattern type base64" is added.
std::string known_hosts_with(std::string_view file_text, std::string_view pattern, const PublicKey& key);

// Told the system's text when a key the user accepted could not be written to the file.
using UnsavedKeyFn = std::function<void(const std::string& error)>;

// The whole check of one presented key: reads the file at `path` (none: nothing is
// remembered and nothing can be saved), asks `prompt` for a new or changed key and saves
// an accepted one (atomically, serialised within the process). An accepted key the file could
// not keep (the failure told to `unsaved`) holds for the rest of the process beside it, so the
// next connection to the host does not refuse it.
HostKeyAnswer verify_host_key(const std::optional<std::string>& path, std::string_view host, std::uint16_t port,
                              const PublicKey& key, const HostKeyPromptFn& prompt, const UnsavedKeyFn& unsaved = {});

// --- the backend ---

struct SftpSettings {
  // How long one request waits for its reply (the handshake included).
  std::chrono::milliseconds request_timeout{10000};
  // None: the known_hosts file in the configuration folder (beside config.json).
  std::optional<std::string> known_hosts_path;
  // Set by the connection dialog's attempts, which tell the user.
  UnsavedKeyFn unsaved_key;
  ListingLimits listing{};
};

// The connection failure for a refused host key, and the refused login (bilingual).
inline constexpr std::string_view kUnknownServerKey = "Unknown server key";
inline constexpr Text kAuthenticationRefused = {"Authentication refused", "Authentification refusee"};

// Opens one SFTP connection (TCP, SSH handshake, host-key check, password login, the sftp
// subsystem). Blocks the calling thread; the connection is used by one thread at a time. A
// cancel of `signal` ends the set-up at once with kLoginCancelledText.
Result<std::unique_ptr<RemoteFs>> sftp_connect(const RemoteParams& params, HostKeyPromptFn prompt,
                                               const SftpSettings& settings = {},
                                               const CancelSignal& signal = CancelSignal::never());

}  // namespace bl
