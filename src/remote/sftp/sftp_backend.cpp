// Opening a connection and the operations that move no file contents.
#include <fcntl.h>
#include <poll.h>

#include <cstring>

#include "config/config.h"
#include "core/format.h"
#include "platform/user_dirs.h"
#include "remote/sftp/session.h"

namespace bl {
namespace {

// What reaches the server. libssh keeps the names it knows of each list (see the notes
// of the backend's tests for those it drops); "ssh-rsa" (SHA-1) signatures are not offered.
constexpr const char* kKeyExchange =
    "mlkem768x25519-sha256,curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group18-sha512,diffie-hellman-group17-sha512,diffie-hellman-group16-sha512,"
    "diffie-hellman-group15-sha512,diffie-hellman-group14-sha256";
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs = "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";

Status set_options(ssh_session ssh, const RemoteParams& params, std::chrono::milliseconds timeout) {
  const int no = 0;
  const int yes = 1;
  const unsigned int port = params.port;
  const long seconds = static_cast<long>((timeout.count() + 999) / 1000);
  const std::uint64_t rekey_bytes = std::uint64_t{1} << 30;
  const std::uint32_t rekey_seconds = 3600;
  struct Option {
    ssh_options_e option;
    const void* value;
  };
  const Option options[] = {
      {SSH_OPTIONS_PROCESS_CONFIG, &no},  // ~/.ssh/config must not change what is sent
      {SSH_OPTIONS_HOST, params.host.c_str()},
      {SSH_OPTIONS_PORT, &port},
      {SSH_OPTIONS_USER, params.username.c_str()},
      {SSH_OPTIONS_TIMEOUT, &seconds},
      {SSH_OPTIONS_NODELAY, &yes},
      {SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange},
      {SSH_OPTIONS_HOSTKEYS, kHostKeys},
      {SSH_OPTIONS_CIPHERS_C_S, kCiphers},
      {SSH_OPTIONS_CIPHERS_S_C, kCiphers},
      {SSH_OPTIONS_HMAC_C_S, kMacs},
      {SSH_OPTIONS_HMAC_S_C, kMacs},
      {SSH_OPTIONS_COMPRESSION, "no"},
      {SSH_OPTIONS_REKEY_DATA, &rekey_bytes},
      {SSH_OPTIONS_REKEY_TIME, &rekey_seconds},
  };
  for (const Option& o : options)
    if (ssh_options_set(ssh, o.option, o.value) != SSH_OK) return fail(ssh_get_error(ssh));
  return {};
}

Result<PublicKey> server_key(ssh_session ssh) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(ssh, &key) != SSH_OK) return fail(ssh_get_error(ssh));
  char* base64 = nullptr;
  const int rc = ssh_pki_export_pubkey_base64(key, &base64);
  ssh_key_free(key);
  std::optional<PublicKey> out;
  if (rc == SSH_OK) out = decode_public_key(base64);
  ssh_string_free_char(base64);
  if (!out) return fail("cannot read the server key");
  return *out;
}

std::optional<std::int64_t> file_time(const sftp_attributes a) {
  if ((a->flags & SSH_FILEXFER_ATTR_ACMODTIME) == 0) return std::nullopt;
  return filetime_from_unix(std::int64_t{a->mtime}, 0);
}

// ssh_connect (TCP, banner, key exchange) with the session non-blocking, so that a cancel is
// seen while a server is slow to answer; the limit counts from the last byte received.
Status connect_cancellable(Connection& c, std::chrono::milliseconds timeout, const CancelSignal& signal) {
  static constexpr int kLookMs = 10;
  ssh_set_blocking(c.ssh, 0);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int rc = SSH_AGAIN;
  while ((rc = ssh_connect(c.ssh)) == SSH_AGAIN) {
    if (signal.is_cancelled()) return fail(std::string(kLoginCancelledText));
    pollfd socket{.fd = ssh_get_fd(c.ssh), .events = POLLIN, .revents = 0};  // none yet: only waits
    if (::poll(&socket, 1, kLookMs) > 0) {
      deadline = std::chrono::steady_clock::now() + timeout;
    } else if (std::chrono::steady_clock::now() > deadline) {
      return fail(stall_text(timeout, "CONNECT"));
    }
  }
  ssh_set_blocking(c.ssh, 1);
  if (rc != SSH_OK) return fail(ssh_get_error(c.ssh));
  return {};
}

// What a failed step of the set-up reports: a cancel wins over the failure it caused.
std::string login_failure(const Connection& c, std::string text) {
  return c.watchdog.given_up() ? std::string(kLoginCancelledText) : text;
}

constexpr Text kUserNameNeeded{"An SFTP connection needs a user name.",
                                "Une connexion SFTP a besoin d'un nom d'utilisateur."};

}  // namespace

Result<std::unique_ptr<RemoteFs>> sftp_connect(const RemoteParams& params, HostKeyPromptFn prompt,
                                               const SftpSettings& settings, const CancelSignal& signal) {
  // libssh would only say "Invalid argument in ssh_options_set", before any host-key check.
  if (params.username.empty()) return fail(tr(kUserNameNeeded));
  auto c = std::make_unique<Connection>(settings.request_timeout);
  c->ssh = ssh_new();
  if (c->ssh == nullptr) return fail("cannot create an SSH session");
  if (Status set = set_options(c->ssh, params, settings.request_timeout); !set) return fail(set.error());
  if (Status connected = connect_cancellable(*c, settings.request_timeout, signal); !connected)
    return fail(connected.error());
  c->watchdog.watch(ssh_get_fd(c->ssh));
  // The rest of the set-up blocks in libssh: the guard asks the signal meanwhile.
  c->watchdog.give_up_on(signal);
  struct StopAsking {
    Watchdog& watchdog;
    ~StopAsking() { watchdog.give_up_on(std::nullopt); }
  } stop_asking{c->watchdog};

  // The key is checked before anything else is sent, the password included.
  Result<PublicKey> key = server_key(c->ssh);
  if (!key) return fail(key.error());
  const std::optional<std::string> known_hosts =
      settings.known_hosts_path ? settings.known_hosts_path : known_hosts_path(system_user_folders());
  if (verify_host_key(known_hosts, params.host, params.port, *key, prompt, settings.unsaved_key) !=
      HostKeyAnswer::Accept)
    return fail(login_failure(*c, std::string(kUnknownServerKey)));

  {
    Guarded call(*c, "PASSWORD");
    const int auth = ssh_userauth_password(c->ssh, nullptr, params.password.c_str());
    if (auth == SSH_AUTH_DENIED || auth == SSH_AUTH_PARTIAL) return fail(tr(kAuthenticationRefused));
    if (auth != SSH_AUTH_SUCCESS) return fail(login_failure(*c, sftp_failure(*c)));
  }
  {
    Guarded call(*c, "CHANNEL");
    c->sftp = sftp_new(c->ssh);
    if (c->sftp == nullptr) return fail(login_failure(*c, sftp_failure(*c)));
  }
  {
    Guarded call(*c, "INIT");
    if (sftp_init(c->sftp) != SSH_OK) return fail(login_failure(*c, sftp_failure(*c)));
  }
  c->has_fsync = sftp_extension_supported(c->sftp, "fsync@openssh.com", "1") == 1;
  Result<std::optional<SftpLimits>> limits = ask_limits(*c);
  if (!limits) return fail(login_failure(*c, limits.error()));
  c->limits = *limits;
  return std::make_unique<SftpBackend>(std::move(c), remote_label(params), server_record_key(params), settings.listing);
}

Result<std::vector<RemoteEntry>> SftpBackend::list_dir_cancellable(const std::string& server_path,
                                                                   const CancelSignal& signal) {
  if (auto gone = connection_gone(*c_)) return fail(*gone);
  sftp_dir dir = nullptr;
  {
    Guarded call(*c_, "OPENDIR");
    dir = sftp_opendir(c_->sftp, server_path.c_str());
  }
  if (dir == nullptr) return fail(sftp_failure(*c_));
  std::vector<RemoteEntry> entries;
  std::optional<std::string> error;
  ListingBudget budget{.limits = listing_, .server = server_};
  for (;;) {
    if (signal.is_cancelled()) {
      error = std::string(kListingCancelledText);
      break;
    }
    sftp_attributes a = nullptr;
    {
      Guarded call(*c_, "READDIR");
      a = sftp_readdir(c_->sftp, dir);
    }
    if (a == nullptr) {
      if (!sftp_dir_eof(dir)) error = sftp_failure(*c_);
      break;
    }
    error = budget.take(a->name ? std::strlen(a->name) : 0, 1);
    if (error) {
      sftp_attributes_free(a);
      break;
    }
    // "." and "..", and any name that cannot stand as one component, stay out.
    if (a->name != nullptr && is_plain_remote_name(a->name)) {
      RemoteEntry& e = entries.emplace_back();
      e.name = a->name;
      e.size = (a->flags & SSH_FILEXFER_ATTR_SIZE) ? a->size : 0;
      e.modified = file_time(a);
      e.is_dir = (a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a->permissions & 0xF000) == 0x4000;
      e.is_link = a->type == SSH_FILEXFER_TYPE_SYMLINK ||
                  ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a->permissions & 0xF000) == 0xA000);
    }
    sftp_attributes_free(a);
  }
  int closed = 0;
  if (!connection_gone(*c_)) {
    Guarded call(*c_, "CLOSE");
    closed = sftp_closedir(dir);
  } else {
    sftp_closedir(dir);  // frees the handle; the socket is already shut
  }
  if (!error && closed != 0) error = sftp_failure(*c_);
  if (error) return fail(*error);
  return entries;
}

namespace {

// One request answered by a status reply.
template <class Call>
Status single_request(Connection& c, const char* step, Call call) {
  if (auto gone = connection_gone(c)) return fail(*gone);
  int rc = 0;
  {
    Guarded guarded(c, step);
    rc = call(c.sftp);
  }
  if (rc != 0) return fail(sftp_failure(c));
  return {};
}

}  // namespace

Status SftpBackend::create_dir(const std::string& path) {
  // 0777 before the server's umask, as a request without attributes would create it.
  return single_request(*c_, "MKDIR", [&](sftp_session s) { return sftp_mkdir(s, path.c_str(), 0777); });
}

Status SftpBackend::remove_file(const std::string& path) {
  return single_request(*c_, "REMOVE", [&](sftp_session s) { return sftp_unlink(s, path.c_str()); });
}

Status SftpBackend::remove_dir(const std::string& path) {
  return single_request(*c_, "RMDIR", [&](sftp_session s) { return sftp_rmdir(s, path.c_str()); });
}

Status SftpBackend::rename(const std::string& from, const std::string& to) {
  return single_request(*c_, "RENAME", [&](sftp_session s) { return sftp_rename(s, from.c_str(), to.c_str()); });
}

namespace {

// Whether the item at `path`, its link followed or not, is of the SFTP type `type` (or has the
// permissions' kind bits `kind`, where a server sends no type); false when it cannot be read.
bool is_of_kind(Connection& c, const std::string& path, bool follow, std::uint8_t type, unsigned kind) {
  if (connection_gone(c)) return false;
  sftp_attributes a = nullptr;
  {
    Guarded call(c, follow ? "STAT" : "LSTAT");
    a = follow ? sftp_stat(c.sftp, path.c_str()) : sftp_lstat(c.sftp, path.c_str());
  }
  if (a == nullptr) return false;
  const bool of_kind =
      a->type == type || ((a->flags & SSH_FILEXFER_ATTR_PERMISSIONS) && (a->permissions & 0xF000) == kind);
  sftp_attributes_free(a);
  return of_kind;
}

}  // namespace

bool SftpBackend::is_link(const std::string& path) {
  return is_of_kind(*c_, path, false, SSH_FILEXFER_TYPE_SYMLINK, 0xA000);
}

bool SftpBackend::leads_to_folder(const std::string& path) {
  return is_of_kind(*c_, path, true, SSH_FILEXFER_TYPE_DIRECTORY, 0x4000);
}

bool SftpBackend::is_lost() const { return connection_gone(*c_).has_value() || channel_lost(*c_); }

}  // namespace bl
