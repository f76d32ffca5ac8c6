/*
 * Runs a libmicrohttpd daemon on a free port and answers requests from a table that the test
 * fills. Each request passes through answer(), which gathers the body over several calls, looks up
 * method and path, logs the request and queues a plain, stalled or endless response. The table and
 * the log sit in one Shared object under its mutex, used by the test's thread and the connection
 * threads. Its stopping flag ends delays and unfinished bodies, and must be set before the daemon
 * is stopped.
 */
#include "http_fake.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace bl {

// The mutex guards the replies and the requests; stopping is atomic because the waiting loops poll
// it without the lock.
struct HttpFake::Shared {
  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, FakeReply> replies;
  std::vector<FakeRequest> requests;
  std::atomic<bool> stopping{false};
};

namespace {

// What a body callback needs after answer() has returned: its own copies of the texts and a share
// of the state. The response's free callback deletes it.
struct Stream {
  std::shared_ptr<HttpFake::Shared> shared;
  std::string body;
  std::string repeated;
};

// Sends the body given, then its repeated part without end.
ssize_t endless_body(void* cls, std::uint64_t pos, char* buffer, std::size_t max) {
  Stream& s = *static_cast<Stream*>(cls);
  if (s.shared->stopping.load()) return MHD_CONTENT_READER_END_WITH_ERROR;
  std::size_t n = 0;
  // The byte depends only on its absolute position: with a body of 3 bytes and "xy" repeated,
  // position 6 gives (6 - 3) % 2 = 1, a y. The repeated text must not be empty; answer() checks
  // that.
  for (std::uint64_t at = pos; n < max; ++n, ++at)
    buffer[n] = at < s.body.size() ? s.body[at] : s.repeated[(at - s.body.size()) % s.repeated.size()];
  return static_cast<ssize_t>(n);
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  std::string name = key;
  // tolower needs a value in the range of unsigned char, hence the parameter type. A header sent
  // twice keeps its last value.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  static_cast<FakeRequest*>(cls)->headers[name] = value ? value : "";
  return MHD_YES;
}

// Sends the body given, then waits without a byte until the server stops.
ssize_t stalled_body(void* cls, std::uint64_t pos, char* buffer, std::size_t max) {
  Stream& s = *static_cast<Stream*>(cls);
  if (pos < s.body.size()) {
    const std::size_t n = std::min<std::size_t>(max, s.body.size() - pos);
    std::memcpy(buffer, s.body.data() + pos, n);
    return static_cast<ssize_t>(n);
  }
  while (!s.shared->stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return MHD_CONTENT_READER_END_WITH_ERROR;
}

// libmicrohttpd calls this repeatedly for one request: first with an empty state, then for each
// piece of the body, and last with an upload size of 0, when the reply is made.
MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* upload_data, std::size_t* upload_size, void** state) {
  auto& shared = *static_cast<std::shared_ptr<HttpFake::Shared>*>(cls);
  if (*state == nullptr) {
    *state = new FakeRequest{.method = method, .path = url};
    return MHD_YES;
  }
  auto* pending = static_cast<FakeRequest*>(*state);
  if (*upload_size > 0) {
    pending->body.append(upload_data, *upload_size);
    *upload_size = 0;
    return MHD_YES;
  }
  // The state is freed and cleared here, so forget(), which runs for completed requests too, then
  // deletes a null pointer.
  FakeRequest request = std::move(*pending);
  delete pending;
  *state = nullptr;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request);
  if (auto found = request.headers.find("authorization"); found != request.headers.end())
    request.authorization = found->second;

  FakeReply reply{.status = 404};
  {
    // The reply is copied under the lock, which is released before any delay so that other
    // requests are not held up. Logging before replying means a client that has its answer will
    // find its request in requests().
    std::lock_guard lock(shared->mutex);
    if (auto found = shared->replies.find({request.method, request.path}); found != shared->replies.end())
      reply = found->second;
    shared->requests.push_back(std::move(request));
  }
  const auto until = std::chrono::steady_clock::now() + reply.head_delay;
  while (std::chrono::steady_clock::now() < until && !shared->stopping.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

  MHD_Response* response = nullptr;
  // A repeated text takes precedence over an announced length. With the size unknown, no content
  // length is promised.
  if (!reply.repeated.empty()) {
    response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, 16384, endless_body, new Stream{shared, reply.body, reply.repeated},
        [](void* cls) { delete static_cast<Stream*>(cls); });
  } else if (reply.announced_length) {
    response = MHD_create_response_from_callback(
        *reply.announced_length, 16384, stalled_body, new Stream{shared, reply.body, {}},
        [](void* cls) { delete static_cast<Stream*>(cls); });
  } else {
    // The reply is a local variable, so the library must copy its body.
    response = MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, reply.status, response);
  // Drops only this function's reference; the queued response keeps its own.
  MHD_destroy_response(response);
  return queued;
}

// A request whose connection ended before it was answered.
void forget(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  delete static_cast<FakeRequest*>(*state);
  *state = nullptr;
}

}  // namespace

HttpFake::HttpFake(const std::string& address, const std::string& cert_pem, const std::string& key_pem)
    : shared_(std::make_shared<Shared>()) {
  sockaddr_in bind_to{};
  bind_to.sin_family = AF_INET;
  bind_to.sin_port = 0;
  // A bad address leaves daemon_ null, so started() is false and the port stays 0.
  if (inet_pton(AF_INET, address.c_str(), &bind_to.sin_addr) != 1) return;
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
  if (!cert_pem.empty()) flags |= MHD_USE_TLS;
  if (cert_pem.empty()) {
    // The daemon keeps a pointer to the member shared_, so the object must stay where it is;
    // copying is deleted.
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, answer, &shared_, MHD_OPTION_SOCK_ADDR, &bind_to,
                               MHD_OPTION_NOTIFY_COMPLETED, forget, nullptr, MHD_OPTION_END);
  } else {
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, answer, &shared_, MHD_OPTION_SOCK_ADDR, &bind_to,
                               MHD_OPTION_HTTPS_MEM_KEY, key_pem.c_str(), MHD_OPTION_HTTPS_MEM_CERT,
                               cert_pem.c_str(), MHD_OPTION_NOTIFY_COMPLETED, forget, nullptr, MHD_OPTION_END);
  }
  if (daemon_) port_ = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT)->port;
}

HttpFake::~HttpFake() {
  // Must come first: stopping the daemon waits for its connection threads, and a stalled body
  // would otherwise never return.
  shared_->stopping.store(true);
  if (daemon_) MHD_stop_daemon(daemon_);
}

void HttpFake::on(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(shared_->mutex);
  shared_->replies[{method, path}] = std::move(reply);
}

std::vector<FakeRequest> HttpFake::requests() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->requests;
}

}  // namespace bl
