// Test helper: an HTTP(S) server inside the test process (libmicrohttpd) for what real servers
// will not do on request. It answers each method and path from a table and records what came.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace bl {

struct FakeRequest {
  std::string method;
  std::string path;
  std::optional<std::string> authorization = {};
  std::map<std::string, std::string> headers = {};  // names in lower case
  std::string body = {};
};

struct FakeReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};
  // Held back before the reply head.
  std::chrono::milliseconds head_delay{0};
  // When set, the body is announced this long, `body` is sent, then nothing more until the
  // client gives up or the server stops.
  std::optional<std::uint64_t> announced_length = {};
  // When not empty, `body` is followed by this text again and again, for as long as the client reads.
  std::string repeated{};
};

class HttpFake {
 public:
  // On `address` (a loopback address), with TLS when a PEM certificate and key are given.
  explicit HttpFake(const std::string& address = "127.0.0.1", const std::string& cert_pem = "",
                    const std::string& key_pem = "");
  ~HttpFake();
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  bool started() const { return daemon_ != nullptr; }
  std::uint16_t port() const { return port_; }
  // Replies for METHOD path; anything else gets 404.
  void on(const std::string& method, const std::string& path, FakeReply reply);
  std::vector<FakeRequest> requests() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  ::MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace bl
