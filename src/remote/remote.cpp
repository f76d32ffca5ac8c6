#include "remote/remote.h"

#include "core/paths.h"

#include <fmt/format.h>

#include <mutex>

namespace bl {

bool is_plain_remote_name(std::string_view name) {
  return is_plain_name(name) && name.find('\\') == std::string_view::npos;
}

std::string remote_join(const RemoteLocation& location, std::string_view path) {
  std::string out = location.params.root_path;
  while (out.ends_with('/')) out.pop_back();
  for (const std::string_view part : components_below(path, location.root)) {
    if (!is_plain_remote_name(part)) continue;
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string remote_url(const RemoteLocation& location, std::string_view path) {
  const RemoteParams& p = location.params;
  const char* scheme = "ftp";
  if (p.protocol == RemoteProtocol::Sftp) scheme = "sftp";
  if (p.protocol == RemoteProtocol::WebDav) scheme = p.insecure_http ? "http" : "https";
  return fmt::format("{}://{}@{}:{}{}", scheme, p.username, p.host, p.port, remote_join(location, path));
}

std::string remote_label(const RemoteParams& p) {
  const char* scheme = "ftp";
  std::uint16_t default_port = 21;
  if (p.protocol == RemoteProtocol::Sftp) scheme = "sftp", default_port = 22;
  if (p.protocol == RemoteProtocol::WebDav) scheme = "webdav", default_port = 443;
  if (p.port == default_port) return fmt::format("{}://{}", scheme, p.host);
  return fmt::format("{}://{}:{}", scheme, p.host, p.port);
}

TransferOutcome transfer_done() { return {TransferKind::Done, {}}; }
TransferOutcome transfer_cancelled() { return {TransferKind::Cancelled, {}}; }
TransferOutcome transfer_failed(std::string error) { return {TransferKind::Failed, std::move(error)}; }

struct CancelSignal::Shared {
  explicit Shared(Receiver<JobControl> receiver) : control(std::move(receiver)) {}
  std::mutex mutex;
  Receiver<JobControl> control;
};

CancelSignal CancelSignal::over(Receiver<JobControl> control) {
  CancelSignal signal;
  signal.shared_ = std::make_shared<Shared>(std::move(control));
  return signal;
}

CancelSignal CancelSignal::never() { return {}; }

bool CancelSignal::is_cancelled() const {
  if (!shared_) return false;
  std::lock_guard lock(shared_->mutex);
  return check_cancelled(shared_->control);
}

Result<std::size_t> CancellableReader::read(std::span<char> buffer) {
  if (signal.is_cancelled()) {
    cancelled->store(true);
    return fail(std::string(kTransferCancelledText));
  }
  Result<std::size_t> got = source(buffer);
  if (got && *got > 0 && counter) counter->fetch_add(*got);
  return got;
}

Result<std::size_t> CancellableReader::read_to_end(std::vector<char>& out) {
  std::size_t step = kTransferChunk;
  std::size_t appended = 0;
  for (;;) {
    const std::size_t start = out.size();
    out.resize(start + step);
    Result<std::size_t> got = read(std::span(out).subspan(start, step));
    out.resize(start + (got ? *got : 0));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return appended;
    appended += *got;
    if (*got == step) step *= 2;
  }
}

Status RemoteFs::remove_remote_tree(const std::string& server_path, bool is_dir) {
  if (!is_dir) return remove_file(server_path);
  Result<std::vector<RemoteEntry>> entries = list_dir(server_path);
  if (!entries) return std::unexpected(entries.error());
  const std::string prefix = server_path.ends_with('/') ? server_path : server_path + "/";
  for (const RemoteEntry& entry : *entries) {
    if (Status removed = remove_remote_tree(prefix + entry.name, entry.is_dir); !removed) return removed;
  }
  return remove_dir(server_path);
}

}  // namespace bl
