// Opening connections: the silent road and the dialog's attempts with their host-key questions.
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/thread.h"
#include "remote/connect/connect.h"
#include "remote/ftp/ftp.h"

namespace bl {

namespace {

Result<std::unique_ptr<RemoteFs>> connect_by_protocol(const RemoteParams& params, const ConnectOptions& options,
                                                      const HostKeyPromptFn& ask, const CancelSignal& signal) {
  switch (params.protocol) {
    case RemoteProtocol::Ftp: return ftp_connect(params, options.ftp, signal);
    case RemoteProtocol::Sftp: return sftp_connect(params, ask, options.sftp, signal);
    case RemoteProtocol::WebDav: return webdav_connect(params, options.webdav, signal);
  }
  // Reached only when the protocol holds a value outside the three enumerators.
  return fail("unknown protocol");
}

}  // namespace

// The clean-up runs on the new connection before the caller gets it, so its time adds to the
// set-up; a failed set-up skips it and returns the error unchanged.
Result<std::unique_ptr<RemoteFs>> remote_connect(const RemoteParams& params, const ConnectOptions& options,
                                                 const HostKeyPromptFn& ask, const CancelSignal& signal) {
  Result<std::unique_ptr<RemoteFs>> connected = connect_by_protocol(params, options, ask, signal);
  // What an upload cut off with its connection left on this server goes first.
  if (connected) remove_server_leftovers(**connected, server_record_key(params));
  return connected;
}


namespace {

// Lets in_turn recognise at compile time the calls that return an optional, so that a failed
// reopen can answer them with nullopt.
template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// One mutex orders all use of the connection. Calls that may reopen it go through in_turn, which
// hands the current connection to a lambda; that reference holds only during the lambda, as a
// later call may replace fs_.
class SharedConnection final : public RemoteFs {
 public:
  SharedConnection(std::unique_ptr<RemoteFs> fs, ReopenFn reopen) : fs_(std::move(fs)), reopen_(std::move(reopen)) {}

  // A listing changes nothing, so one that failed because the connection went is asked again over
  // a new one: the tab's next folder does not fail for a session that died while it was idle.
  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& path, const CancelSignal& signal) override {
    // Noted inside the lambda, under the lock, because another thread may replace fs_ as soon as
    // the turn ends. It stays false when in_turn could not reopen, as the lambda never ran, so a
    // failed reopen is not tried again here.
    bool lost = false;
    Result<std::vector<RemoteEntry>> listed = in_turn([&](RemoteFs& fs) {
      Result<std::vector<RemoteEntry>> got = fs.list_dir_cancellable(path, signal);
      lost = !got && fs.is_lost();
      return got;
    });
    // At most one repeat: the second turn finds the connection lost and reopens it, or uses the
    // one another thread reopened in between. A cancelled listing is returned as it is, even over
    // a lost connection.
    if (!lost || listing_cancelled(listed)) return listed;
    return in_turn([&](RemoteFs& fs) { return fs.list_dir_cancellable(path, signal); });
  }
  // Unlike a listing, a change is not repeated after a loss: the server may have carried it out
  // before the connection went. The caller gets the failure, and the next turn reopens.
  Status create_dir(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.create_dir(path); });
  }
  Status remove_file(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.remove_file(path); });
  }
  Status remove_dir(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.remove_dir(path); });
  }
  Status rename(const std::string& from, const std::string& to) override {
    return in_turn([&](RemoteFs& fs) { return fs.rename(from, to); });
  }
  TransferOutcome download(const std::string& from, const std::string& to, ByteCounter& counter,
                           const CancelSignal& signal) override {
    return in_turn([&](RemoteFs& fs) { return fs.download(from, to, counter, signal); });
  }
  TransferOutcome upload(const std::string& from, const std::string& to, ByteCounter& counter,
                         const CancelSignal& signal) override {
    return in_turn([&](RemoteFs& fs) { return fs.upload(from, to, counter, signal); });
  }
  Status remove_remote_tree(const std::string& path, bool is_dir) override {
    return in_turn([&](RemoteFs& fs) { return fs.remove_remote_tree(path, is_dir); });
  }
  bool is_link(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.is_link(path); });
  }
  std::optional<std::vector<std::string>> links_in(const std::string& folder) override {
    return in_turn([&](RemoteFs& fs) { return fs.links_in(folder); });
  }
  // The two const queries take the lock, since fs_ can be replaced meanwhile, but they ask the
  // connection at hand even when it is lost and never reopen it.
  bool listing_shows_links() const override {
    std::lock_guard lock(mutex_);
    return fs_->listing_shows_links();
  }
  bool lists_back(std::string_view name) const override {
    std::lock_guard lock(mutex_);
    return fs_->lists_back(name);
  }
  std::optional<std::string> resolved_folder(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.resolved_folder(path); });
  }
  bool leads_to_folder(const std::string& path) override {
    return in_turn([&](RemoteFs& fs) { return fs.leads_to_folder(path); });
  }

 private:
  // Holds the lock through the reopen and the whole call, so a long download makes the other
  // callers wait. The mutex is not recursive: a call that came back into this object would
  // deadlock. Loss is checked only before the call, whose result is returned untouched.
  template <class Call>
  auto in_turn(Call call) -> decltype(call(std::declval<RemoteFs&>())) {
    std::lock_guard lock(mutex_);
    if (fs_->is_lost()) {
      Result<std::unique_ptr<RemoteFs>> again = reopen_();
      // The lost connection stays in fs_, so the next turn tries the reopen again. The error takes
      // the form of the call's own return type; for a bool that is false and for an optional
      // nullopt, and both drop the error text.
      if (!again) {
        // The branches must be if constexpr: one return type does not convert from the values of
        // the other branches, so a plain if would not compile.
        if constexpr (std::is_same_v<decltype(call(*fs_)), TransferOutcome>) return transfer_failed(again.error());
        else if constexpr (std::is_same_v<decltype(call(*fs_)), bool>) return false;
        else if constexpr (is_optional<decltype(call(*fs_))>) return std::nullopt;
        else return fail(std::move(again.error()));
      }
      fs_ = std::move(*again);
    }
    return call(*fs_);
  }

  // Guards fs_ and the calls of reopen_; mutable so that the const queries can lock it.
  mutable std::mutex mutex_;
  std::unique_ptr<RemoteFs> fs_;
  ReopenFn reopen_;
};

// Sends the question to the dialog and waits for its answer; a gone dialog or a closed answer
// channel (the form was closed or replaced) is a refusal. No time limit.
HostKeyPromptFn host_key_prompt(Sender<RemoteEvent> events, Receiver<HostKeyAnswer> answers, std::string host,
                                std::uint16_t port) {
  // Kept behind a shared_ptr because a std::function must be copyable and a mutex is not; copies
  // of the prompt thus share one answer channel.
  struct Waiting {
    Waiting(Sender<RemoteEvent> e, Receiver<HostKeyAnswer> a) : events(std::move(e)), answers(std::move(a)) {}
    Sender<RemoteEvent> events;
    std::mutex mutex;
    Receiver<HostKeyAnswer> answers;
  };
  auto waiting = std::make_shared<Waiting>(std::move(events), std::move(answers));
  return [waiting, host = std::move(host), port](const HostKeyPrompt& prompt) {
    // Runs on the attempt's thread, which then blocks in recv until answer_host_key sends or the
    // form drops its sender. The lock lets one question at a time wait for an answer.
    if (!waiting->events.send(RemoteEvent{HostKeyQuestion{prompt, host, port}})) return HostKeyAnswer::Refuse;
    std::lock_guard lock(waiting->mutex);
    Received<HostKeyAnswer> got = waiting->answers.recv();
    return got.has_value() ? *got.value : HostKeyAnswer::Refuse;
  };
}

constexpr Text KEY_NOT_SAVED{"The key was accepted for this session but could not be saved: {}",
                             "La cle a ete acceptee pour cette session mais n'a pas pu etre enregistree : {}"};

// Runs on the attempt's thread. Any host-key questions go out during remote_connect; after it
// comes a single closing event, Failed or Connected.
void connect_worker(const Sender<RemoteEvent>& events, const RemoteParams& params, ConnectOptions options,
                    HostKeyPromptFn prompt, const CancelSignal& given_up) {
  std::optional<std::string> notice;
  // The callback writes to a local of this function, so it must not be called after the return.
  // The notice is read only once remote_connect has ended.
  options.sftp.unsaved_key = [&notice](const std::string& error) { notice = tr_filled(KEY_NOT_SAVED, error); };
  // FTP and WebDAV never ask; the prompt (and its sender) goes with the set-up either way.
  Result<std::unique_ptr<RemoteFs>> opened = remote_connect(params, options, prompt, given_up);
  prompt = nullptr;
  if (!opened) {
    events.send(RemoteEvent{RemoteEvent::Failed{std::move(opened.error())}});
    return;
  }
  // Nobody receiving any more: the event and the connection in it are dropped here.
  events.send(RemoteEvent{RemoteEvent::Connected{params, remote_root_path(params), std::move(*opened), notice}});
}

// Leaves the typed fields and the error alone, so the user can correct and retry. Dropping answers
// turns a pending question into a refusal, and dropping give_up cancels the set-up.
void reset_attempt(ConnectForm& form) {
  form.connecting = false;
  form.events.reset();
  form.host_key_question.reset();
  form.answers.reset();
  form.give_up.reset();
  form.attempt.reset();
}

}  // namespace

// The deleter does not delete on the thread that drops the last reference; it starts an awaited
// thread that does.
std::shared_ptr<RemoteFs> closed_in_background(std::unique_ptr<RemoteFs> fs) {
  return std::shared_ptr<RemoteFs>(fs.release(), [](RemoteFs* closing) {
    spawn_awaited([closing] { delete closing; });
  });
}

std::shared_ptr<RemoteFs> shared_connection(std::unique_ptr<RemoteFs> fs, ReopenFn reopen) {
  // The wrapper itself is what gets closed in the background, so whichever connection it holds by
  // then, first or reopened, goes with it.
  return closed_in_background(std::make_unique<SharedConnection>(std::move(fs), std::move(reopen)));
}

void start_connect(ConnectForm& form, const ConnectOptions& options, const std::function<void()>& wake) {
  Result<RemoteParams> params = connection_params(form);
  if (!params) {
    form.error = params.error();
    return;
  }
  form.error.reset();
  form.connecting = true;
  auto [event_tx, event_rx] = channel<RemoteEvent>();
  // Set before the thread starts, so that even its first event can wake the dialog.
  event_rx.wake_on_send(wake);
  auto [answer_tx, answer_rx] = channel<HostKeyAnswer>();
  auto [give_up_tx, give_up_rx] = channel<JobControl>();
  // The event sender is copied, as the worker needs it for the result, while the answer receiver
  // moves into the prompt, its only reader.
  HostKeyPromptFn prompt = host_key_prompt(event_tx, std::move(answer_rx), params->host, params->port);
  // The thread works on its own copy of the parameters, since the form takes the originals by move
  // below.
  spawn_awaited([events = std::move(event_tx), params = *params, options, prompt = std::move(prompt),
                 given_up = CancelSignal::over(std::move(give_up_rx))]() mutable {
    try {
      connect_worker(events, params, options, std::move(prompt), given_up);
    } catch (...) {
      // Nothing is sent: the dialog reads the closed channel as an internal error.
    }
  });
  form.attempt = std::move(*params);
  form.events = std::move(event_rx);  // an earlier attempt's channels close here
  form.answers = std::move(answer_tx);
  form.give_up = std::move(give_up_tx);
  // A question from an earlier attempt must go: answers now reach the new one.
  form.host_key_question.reset();
}

// Takes at most one event per call. With waiting false and connected empty, there was no attempt
// or it has just failed, with the reason in form.error.
ConnectPoll poll_connection(ConnectForm& form) {
  ConnectPoll out;
  if (!form.events) return out;
  Received<RemoteEvent> got = form.events->try_recv();
  if (got.status == RecvStatus::Empty) {
    out.waiting = true;
    return out;
  }
  // The thread ended without a result, as when it caught an exception.
  if (got.disconnected()) {
    reset_attempt(form);
    form.error = tr(INTERNAL_CONNECTION_ERROR);
    return out;
  }
  RemoteEvent& event = *got.value;
  if (auto* failed = std::get_if<RemoteEvent::Failed>(&event.value)) {
    reset_attempt(form);
    form.error = std::move(failed->error);
    return out;
  }
  if (auto* question = std::get_if<HostKeyQuestion>(&event.value)) {
    form.host_key_question = std::move(*question);
    // The attempt is still alive, blocked until its question is answered, so polling must go on.
    out.waiting = true;
    return out;
  }
  // After a success the form still holds connecting, attempt and its channels; only failures go
  // through reset_attempt.
  form.host_key_question.reset();
  out.connected = std::move(std::get<RemoteEvent::Connected>(event.value));
  return out;
}

void answer_host_key(ConnectForm& form, HostKeyAnswer answer) {
  form.host_key_question.reset();
  if (form.answers) form.answers->send(answer);
}

}  // namespace bl
