// Owns: opening connections (the silent road every job and one-shot transfer takes, and the
// connection dialog's attempts on a worker thread with their host-key questions), the
// connection form's record and its rules, and the favourite saved after a success.
// Does not: draw the dialogs (connect/ui does) or open the remote tab (the application does).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/config.h"
#include "core/channel.h"
#include "core/result.h"
#include "core/text.h"
#include "remote/ftp/ftp.h"
#include "remote/remote.h"
#include "remote/sftp/sftp.h"
#include "remote/webdav/webdav.h"

namespace bl {

// What the backends are opened with beyond the parameters (tests trust their own certificate
// or keep their own known_hosts file); the defaults are the program's.
struct ConnectOptions {
  FtpOptions ftp;
  WebDavOptions webdav;
  SftpSettings sftp;
};

// Opens one connection by the protocol of `params`, blocking the calling thread for the whole
// set-up. SFTP host keys: with `ask` empty (the silent road) only a key already in known_hosts
// connects, nothing is asked and nothing is added; otherwise `ask` answers for a new or changed
// key and an accepted key is remembered.
// A cancel of `signal` gives the set-up up wherever it waits on the server.
Result<std::unique_ptr<RemoteFs>> remote_connect(const RemoteParams& params, const ConnectOptions& options = {},
                                                 const HostKeyPromptFn& ask = {},
                                                 const CancelSignal& signal = CancelSignal::never());

// A connection for a tab to hold: closed on a thread of its own when its last holder drops it,
// so that a server that stopped answering never holds the one who closes the tab; the thread
// is awaited (join_awaited_threads), so the program waits for the close before it ends.
std::shared_ptr<RemoteFs> closed_in_background(std::unique_ptr<RemoteFs> fs);

using ReopenFn = std::function<Result<std::unique_ptr<RemoteFs>>()>;

// A tab's one connection, for every thread that lists or runs a small task through it: calls
// take turns (each waits for the one before to end), and a connection found lost is opened
// again with `reopen` before the next call. Closed in the background as above.
std::shared_ptr<RemoteFs> shared_connection(std::unique_ptr<RemoteFs> fs, ReopenFn reopen);

// ---- the dialog's attempts ----

// A host-key question with the host and port of the attempt that is verifying the key.
struct HostKeyQuestion {
  HostKeyPrompt prompt;
  std::string host;
  std::uint16_t port = 22;
};

struct RemoteEvent {
  struct Connected {
    RemoteParams params;  // the parameters that connected
    std::string root;     // remote_root_path of them
    std::unique_ptr<RemoteFs> fs;
    // Something the user must hear once: an accepted key that could not be saved.
    std::optional<std::string> notice;
  };
  struct Failed {
    std::string error;
  };
  std::variant<Connected, Failed, HostKeyQuestion> value;
};

struct ConnectForm {
  std::optional<Receiver<RemoteEvent>> events;    // the running attempt's events
  std::optional<Sender<HostKeyAnswer>> answers;   // its host-key answers
  // Held while the attempt runs: dropped (Cancel, close, a new attempt), it gives the attempt up.
  std::optional<Sender<JobControl>> give_up;
  std::optional<RemoteParams> attempt;            // what the running attempt connects with
  std::string host;
  std::string port_text;
  std::string username;
  std::string password;
  std::string root_path;
  std::optional<std::string> error;  // shown in the dialog
  std::optional<HostKeyQuestion> host_key_question;
  Side side = Side::Left;  // the pane that gets the remote tab
  bool insecure_http = false;
  bool save_favorite = true;
  bool save_password = true;
  bool connecting = false;
  RemoteProtocol protocol = RemoteProtocol::Sftp;
};

inline constexpr Text HOST_REQUIRED{"Host is required.", "L'hote est requis."};
inline constexpr Text INVALID_PORT{"Invalid port.", "Port invalide."};
inline constexpr Text INVALID_HOST{"Invalid host.", "Hote invalide."};
inline constexpr Text INTERNAL_CONNECTION_ERROR{"Internal connection error.", "Erreur interne de connexion."};

std::uint16_t default_port(RemoteProtocol protocol);  // 21, 22, 443

// SFTP, port "22", folder "/", both save boxes ticked.
ConnectForm reset_connection_form(Side side);
// The favourite's settings and its saved password (left empty when it cannot be opened).
ConnectForm fill_connection_form(Side side, const RemoteFavorite& favorite);

// Trimmed decimal 0-65535 with an optional leading "+"; none for anything else.
std::optional<std::uint16_t> parse_port(std::string_view text);
// The parameters the form asks for: host and folder trimmed ("/" for none), user name and
// password as typed; "Host is required.", "Invalid host." (a "," or a blank inside, which
// known_hosts would read as another host or field) or "Invalid port." otherwise.
Result<RemoteParams> connection_params(const ConnectForm& form);

// Connect: a form error leaves everything else as it was; a valid form starts an attempt on a
// new thread, replacing (and so abandoning) any earlier one: its result is never seen and its
// host-key question is answered Refuse.
void start_connect(ConnectForm& form, const ConnectOptions& options, const std::function<void()>& wake = {});

// One non-blocking look at the attempt's events. A failure, a question or a closed channel is
// applied to the form here; a success is handed back, the form's question dropped.
struct ConnectPoll {
  bool waiting = false;  // still connecting: look again next frame
  std::optional<RemoteEvent::Connected> connected;
};
ConnectPoll poll_connection(ConnectForm& form);

// The host-key dialogs' answer: the question goes and the byte is sent (a gone attempt ignores it).
void answer_host_key(ConnectForm& form, HostKeyAnswer answer);

// The favourite of a connection that succeeded, built from the parameters that connected:
// label "user@host"; the password protected for this account only when asked for and not
// empty (none when protecting fails).
RemoteFavorite favorite_from(const RemoteParams& params, bool save_password);
// Replaces the favourite of the same host, port, user name and protocol in place, or appends.
void store_favorite(std::vector<RemoteFavorite>& favorites, RemoteFavorite favorite);

}  // namespace bl
