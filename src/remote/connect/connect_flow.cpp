// Opening connections: the silent road and the dialog's attempts with their host-key questions.
#include <mutex>
#include <utility>

#include "core/thread.h"
#include "remote/connect/connect.h"
#include "remote/ftp/ftp.h"

namespace bl {

Result<std::unique_ptr<RemoteFs>> remote_connect(const RemoteParams& params, const ConnectOptions& options,
                                                 const HostKeyPromptFn& ask) {
  switch (params.protocol) {
    case RemoteProtocol::Ftp: return ftp_connect(params, options.ftp);
    case RemoteProtocol::Sftp: return sftp_connect(params, ask, options.sftp);
    case RemoteProtocol::WebDav: return webdav_connect(params, options.webdav);
  }
  return fail("unknown protocol");
}

std::shared_ptr<RemoteFs> closed_in_background(std::unique_ptr<RemoteFs> fs) {
  return std::shared_ptr<RemoteFs>(fs.release(), [](RemoteFs* closing) {
    spawn_awaited([closing] { delete closing; });
  });
}

namespace {

// Sends the question to the dialog and waits for its answer; a gone dialog or a closed answer
// channel (the form was closed or replaced) is a refusal. No time limit.
HostKeyPromptFn host_key_prompt(Sender<RemoteEvent> events, Receiver<HostKeyAnswer> answers, std::string host,
                                std::uint16_t port) {
  struct Waiting {
    Waiting(Sender<RemoteEvent> e, Receiver<HostKeyAnswer> a) : events(std::move(e)), answers(std::move(a)) {}
    Sender<RemoteEvent> events;
    std::mutex mutex;
    Receiver<HostKeyAnswer> answers;
  };
  auto waiting = std::make_shared<Waiting>(std::move(events), std::move(answers));
  return [waiting, host = std::move(host), port](const HostKeyPrompt& prompt) {
    if (!waiting->events.send(RemoteEvent{HostKeyQuestion{prompt, host, port}})) return HostKeyAnswer::Refuse;
    std::lock_guard lock(waiting->mutex);
    Received<HostKeyAnswer> got = waiting->answers.recv();
    return got.has_value() ? *got.value : HostKeyAnswer::Refuse;
  };
}

void connect_worker(const Sender<RemoteEvent>& events, const RemoteParams& params, const ConnectOptions& options,
                    HostKeyPromptFn prompt) {
  // FTP and WebDAV never ask; the prompt (and its sender) goes with the set-up either way.
  Result<std::unique_ptr<RemoteFs>> opened = remote_connect(params, options, prompt);
  prompt = nullptr;
  if (!opened) {
    events.send(RemoteEvent{RemoteEvent::Failed{std::move(opened.error())}});
    return;
  }
  // Nobody receiving any more: the event and the connection in it are dropped here.
  events.send(RemoteEvent{RemoteEvent::Connected{params, remote_root_path(params), std::move(*opened)}});
}

void reset_attempt(ConnectForm& form) {
  form.connecting = false;
  form.events.reset();
  form.host_key_question.reset();
  form.answers.reset();
  form.attempt.reset();
}

}  // namespace

void start_connect(ConnectForm& form, const ConnectOptions& options) {
  Result<RemoteParams> params = connection_params(form);
  if (!params) {
    form.error = params.error();
    return;
  }
  form.error.reset();
  form.connecting = true;
  auto [event_tx, event_rx] = channel<RemoteEvent>();
  auto [answer_tx, answer_rx] = channel<HostKeyAnswer>();
  HostKeyPromptFn prompt = host_key_prompt(event_tx, std::move(answer_rx), params->host, params->port);
  spawn_awaited([events = std::move(event_tx), params = *params, options, prompt = std::move(prompt)]() mutable {
    try {
      connect_worker(events, params, options, std::move(prompt));
    } catch (...) {
      // Nothing is sent: the dialog reads the closed channel as an internal error.
    }
  });
  form.attempt = std::move(*params);
  form.events = std::move(event_rx);  // an earlier attempt's channels close here
  form.answers = std::move(answer_tx);
  form.host_key_question.reset();
}

ConnectPoll poll_connection(ConnectForm& form) {
  ConnectPoll out;
  if (!form.events) return out;
  Received<RemoteEvent> got = form.events->try_recv();
  if (got.status == RecvStatus::Empty) {
    out.waiting = true;
    return out;
  }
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
    out.waiting = true;
    return out;
  }
  form.host_key_question.reset();
  out.connected = std::move(std::get<RemoteEvent::Connected>(event.value));
  return out;
}

void answer_host_key(ConnectForm& form, HostKeyAnswer answer) {
  form.host_key_question.reset();
  if (form.answers) form.answers->send(answer);
}

}  // namespace bl
