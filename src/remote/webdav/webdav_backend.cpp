#include "remote/webdav/webdav.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "core/text.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

namespace bl {
namespace {

using Clock = std::chrono::steady_clock;

// Only what the reader reads: a server writes a property such as displayname raw, and one name
// holding a control character would make the whole folder's reply unreadable.
constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\">\n"
    "  <d:prop>\n"
    "    <d:getcontentlength/>\n"
    "    <d:getlastmodified/>\n"
    "    <d:resourcetype/>\n"
    "  </d:prop>\n"
    "</d:propfind>";

constexpr Text kNoSafeDelete{
    "Not deleted: {} holds folders, and this server cannot tell a link from a folder when deleting, so it cannot "
    "delete such a folder safely (what a link leads to could be deleted too).",
    "Non supprime : {} contient des dossiers, et ce serveur ne distingue pas un lien d'un dossier lors d'une "
    "suppression ; il ne peut pas supprimer un tel dossier sans risque (ce vers quoi mene un lien pourrait etre "
    "supprime aussi)."};

constexpr Text kNoClient = {"could not create the HTTP client", "impossible de creer le client HTTP"};

// Bytes curl hands over or asks for at a time.
constexpr long kStep = 128 * 1024;

// A 207 reply names at most this many failed members; the rest are counted.
constexpr std::size_t kFailuresNamed = 10;
// A 207 reply to a change is read up to this many members, so it cannot grow without end.
constexpr std::size_t kFailureItemsRead = 1000;
// An error page is read past (to keep the connection) up to this much.
constexpr std::uint64_t kErrorPageRead = 1 << 20;

enum class Method : std::uint8_t { Propfind, Mkcol, Delete, Move, Get, Put };

const char* method_name(Method method) {
  switch (method) {
    case Method::Propfind: return "PROPFIND";
    case Method::Mkcol: return "MKCOL";
    case Method::Delete: return "DELETE";
    case Method::Move: return "MOVE";
    case Method::Get: return "GET";
    case Method::Put: return "PUT";
  }
  return "GET";
}

// Methods whose 207 reply means some member was not done.
bool multistatus_is_failure(Method method) {
  return method == Method::Mkcol || method == Method::Delete || method == Method::Move;
}

struct HeaderList {
  curl_slist* list = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// What one request needs from its caller and gathers while curl runs it.
struct Exchange {
  Exchange(Method m, std::string request_url) : method(m), url(std::move(request_url)) {}
  Method method;
  std::string url;
  HeaderList headers;
  // Bytes of a 2xx reply body; a false return stops the transfer (`stop_reason` says why).
  std::function<bool(std::string_view)> body;
  // Fills an upload's buffer; 0 is the end, nothing stops the transfer.
  std::function<std::optional<std::size_t>(std::span<char>)> upload;
  curl_off_t upload_size = 0;

  CURL* curl = nullptr;
  std::chrono::milliseconds timeout{};
  Clock::time_point last_activity;
  curl_off_t seen_down = 0, seen_up = 0;
  bool idle = false;
  bool head_whole = false;  // the reply's head has ended
  bool link_failed = false;  // no HTTP reply came: the connection failed
  bool follow_redirects = true;
  long status = 0;
  std::uint64_t dropped = 0;  // bytes of an error page
  std::optional<std::string> stop_reason;
  // Asked between blocks of a listing; a cancel stops it with kListingCancelledText.
  const CancelSignal* signal = nullptr;
  std::optional<MultistatusReader> failures;
  std::vector<std::string> failed_members;  // a 207's, once read
  char error[CURL_ERROR_SIZE] = {};

  void touch() { last_activity = Clock::now(); }
};

long reply_status(Exchange& x) {
  if (x.status == 0) curl_easy_getinfo(x.curl, CURLINFO_RESPONSE_CODE, &x.status);
  return x.status;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  const std::string_view bytes(data, size * count);
  x.touch();
  const long status = reply_status(x);
  if (status < 200 || status > 299) {  // an error page: read and dropped, and not for ever
    x.dropped += bytes.size();
    if (x.dropped <= kErrorPageRead) return bytes.size();
    x.stop_reason = http_status_text(status);
    return 0;
  }
  if (status == 207 && multistatus_is_failure(x.method)) {
    if (!x.failures) x.failures.emplace(std::string());
    // Past the limit the rest is dropped unread; an unreadable body still fails the request, unnamed.
    if (x.failures->items() <= kFailureItemsRead) (void)x.failures->feed(bytes);
    return bytes.size();
  }
  if (x.body && !x.body(bytes)) return 0;
  return bytes.size();
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  // The blank line ends a head; an interim reply (100 Continue) or a redirect starts another.
  if (line == "\r\n" || line == "\n") x.head_whole = true;
  else if (line.starts_with("HTTP/")) x.head_whole = false;
  return line.size();
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* user) {
  Exchange& x = *static_cast<Exchange*>(user);
  const std::optional<std::size_t> got = x.upload(std::span(buffer, size * count));
  x.touch();  // also ends a pause held inside the read, which is not idleness
  return got ? *got : CURL_READFUNC_ABORT;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  Exchange& x = *static_cast<Exchange*>(user);
  if (x.signal && x.signal->is_cancelled()) {
    x.stop_reason = std::string(kListingCancelledText);
    return 1;
  }
  if (down != x.seen_down || up != x.seen_up) {
    x.seen_down = down;
    x.seen_up = up;
    x.touch();
    return 0;
  }
  if (Clock::now() - x.last_activity <= x.timeout) return 0;
  x.idle = true;
  return 1;
}

std::string failed_members_text(const Multistatus& reply) {
  std::string text = http_status_text(207);
  for (std::size_t i = 0; i < reply.failed.size() && i < kFailuresNamed; ++i)
    text += (i == 0 ? ": " : ", ") + reply.failed[i];
  if (reply.failed.size() > kFailuresNamed) text += fmt::format(", ... (+{})", reply.failed.size() - kFailuresNamed);
  return text;
}

std::once_flag curl_ready;

constexpr int kUnlockAttempts = 20;

class WebDavBackend final : public RemoteFs {
 public:
  WebDavBackend(CURL* curl, const RemoteParams& params, const WebDavOptions& options)
      : curl_(curl),
        base_url_(webdav_base_url(params)),
        server_(remote_label(params)),
        record_key_(server_record_key(params)),
        username_(params.username),
        password_(params.password),
        options_(options) {}
  ~WebDavBackend() override { curl_easy_cleanup(curl_); }
  WebDavBackend(const WebDavBackend&) = delete;
  WebDavBackend& operator=(const WebDavBackend&) = delete;

  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& path, const CancelSignal& signal) override {
    Exchange x(Method::Propfind, url(collection(path)));
    x.headers.add("depth: 1");
    x.headers.add("content-type: application/xml");
    x.signal = &signal;
    MultistatusReader reader{path, server_};
    ListingBudget budget{.limits = options_.listing, .server = server_};
    x.body = [&](std::string_view bytes) {
      const std::size_t before = reader.items();
      if (Status fed = reader.feed(bytes); !fed) x.stop_reason = fed.error();
      else x.stop_reason = budget.take(bytes.size(), reader.items() - before);
      return !x.stop_reason;
    };
    if (Status sent = perform(x); !sent) return std::unexpected(sent.error());
    Result<Multistatus> reply = reader.finish();
    if (!reply) return std::unexpected(reply.error());
    return std::move(reply->entries);
  }

  // XML cannot carry a control character, even escaped: a server writing the name into any
  // property would make its folder unreadable.
  bool lists_back(std::string_view name) const override {
    return is_plain_remote_name(name) && std::ranges::none_of(name, [](char c) {
             const auto byte = static_cast<unsigned char>(c);
             return byte < 0x20 || byte == 0x7f;
           });
  }

  Status create_dir(const std::string& path) override { return simple(Method::Mkcol, collection(path)); }
  Status remove_file(const std::string& path) override { return simple(Method::Delete, path); }
  Status remove_dir(const std::string& path) override { return simple(Method::Delete, collection(path)); }

  // A server's own delete of a collection may walk through the links it holds (nginx empties
  // what they lead to), and its listing shows a link to a folder as a folder. So a folder is
  // emptied from here, bottom-up, each member folder first deleted by its bare name: a server
  // that refuses that for a real folder (409, or a redirect to the collection) removes a link
  // so, alone. One that gives no such sign is trusted only with folders holding no folder.
  Status remove_remote_tree(const std::string& path, bool is_dir) override {
    if (!is_dir) return simple(Method::Delete, path);
    if (!bare_delete_sign_) bare_delete_sign_ = probe_bare_delete(path);
    if (!*bare_delete_sign_) return remove_folder_without_sign(path);
    Result<BareDelete> top = delete_bare(path);
    if (!top) return std::unexpected(top.error());
    return *top == BareDelete::Gone ? Status{} : empty_and_remove(path, 1);
  }

  Status rename(const std::string& from, const std::string& to) override { return move(from, to, Overwrite::No); }

  TransferOutcome download(const std::string& remote, const std::string& local, ByteCounter& counter,
                           const CancelSignal& signal) override {
    Exchange x(Method::Get, url(remote));
    std::optional<DownloadTarget> part;
    bool cancelled = false;
    const auto open_part = [&]() -> bool {
      if (part) return true;
      Result<DownloadTarget> made = DownloadTarget::create(local);
      if (!made) x.stop_reason = made.error();
      else part.emplace(std::move(*made));
      return made.has_value();
    };
    x.body = [&](std::string_view bytes) {
      if (!open_part()) return false;
      if (signal.is_cancelled()) {
        cancelled = true;
        return false;
      }
      counter.fetch_add(bytes.size());
      Status written = part->write(std::span(bytes.data(), bytes.size()));
      if (!written) x.stop_reason = written.error();
      return written.has_value();
    };
    Status sent = perform(x);
    if (cancelled) return transfer_cancelled();
    if (!sent) return transfer_failed(sent.error());
    if (!open_part()) return transfer_failed(*x.stop_reason);  // an empty body wrote nothing yet
    if (Status kept = part->commit(); !kept) return transfer_failed(kept.error());
    return transfer_done();
  }

  TransferOutcome upload(const std::string& local, const std::string& remote, ByteCounter& counter,
                         const CancelSignal& signal) override {
    return upload_through_sibling(
        remote, {.server = record_key_,
                 .store = [&](const std::string& temp) { return put(local, temp, counter, signal); },
                 .put_in_place = [this](const std::string& temp,
                                        const std::string& target) { return move(temp, target, Overwrite::Yes); },
                 .remove = [this](const std::string& temp) { return remove_when_unlocked(temp); }});
  }

 private:
  enum class Overwrite : std::uint8_t { No, Yes };

  // A collection is named with its trailing slash in every request (nginx refuses it without).
  static std::string collection(const std::string& path) { return path.ends_with('/') ? path : path + "/"; }

  // Whether `from` is a collection is not known here: a server refuses a MOVE of one named
  // without its slash (nginx: 400, or 409 onto a taken name) or redirects it (Apache, lighttpd;
  // followed, the Destination would still lack it). Such a MOVE is sent again with both named
  // as collections. Without Overwrite, a taken name is refused with 412, for a collection also
  // inside a 207 (lighttpd).
  Status move(const std::string& from, const std::string& to, Overwrite overwrite) {
    Exchange x(Method::Move, url(from));
    x.follow_redirects = false;
    x.headers.add("destination: " + url(to));
    x.headers.add(overwrite == Overwrite::Yes ? "overwrite: T" : "overwrite: F");
    Status moved = perform(x);
    if (moved) return moved;
    const bool taken = x.status == 412 || (x.status == 207 && !x.failed_members.empty() &&
                                           std::ranges::all_of(x.failed_members, [](const std::string& member) {
                                             return member.find(" (412") != std::string::npos;
                                           }));
    if (taken && overwrite == Overwrite::No) {
      std::string name = to;
      while (name.ends_with('/')) name.pop_back();
      return fail(tr_filled(kNameTaken, display_text(file_name(name))));
    }
    if (from.ends_with('/') || !(x.status == 400 || x.status == 409 || redirected_to_collection(x, from))) return moved;
    return move(collection(from), collection(to), overwrite);
  }

  // A redirect to the same path followed by "/" (the Location may carry the user's name).
  bool redirected_to_collection(const Exchange& x, const std::string& from) const {
    char* location = nullptr;
    if (x.status < 300 || x.status > 399 || curl_easy_getinfo(curl_, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr)
      return false;
    return std::string_view(location).ends_with(url(from).substr(base_url_.size()) + "/");
  }

  enum class BareDelete : std::uint8_t { Gone, Folder };

  // A DELETE of the name without its slash, redirects not followed.
  Result<BareDelete> delete_bare(const std::string& path) {
    std::string bare = path;
    while (bare.size() > 1 && bare.ends_with('/')) bare.pop_back();
    Exchange x(Method::Delete, url(bare));
    x.follow_redirects = false;
    Status removed = perform(x);
    if (removed) return BareDelete::Gone;
    if (x.status == 409 || redirected_to_collection(x, bare)) return BareDelete::Folder;
    return std::unexpected(removed.error());
  }

  // Whether the server refuses a bare DELETE of a real folder, asked of an empty folder made for
  // the question beside `path`; none when the question cannot be put.
  bool probe_bare_delete(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::string probe = remote_temporary_sibling(folder);
    if (!simple(Method::Mkcol, collection(probe))) return false;
    Result<BareDelete> asked = delete_bare(probe);
    if (asked && *asked == BareDelete::Gone) return false;
    (void)simple(Method::Delete, collection(probe));
    return asked.has_value();
  }

  Status empty_and_remove(const std::string& folder, int depth) {
    if (depth > kRemoteTreeDepth)
      return fail(fmt::format(fmt::runtime(tr("More than {} nested folders: {}", "Plus de {} dossiers imbriques : {}")),
                              kRemoteTreeDepth, folder));
    Result<std::vector<RemoteEntry>> entries = list_dir(folder);
    if (!entries) return std::unexpected(entries.error());
    for (const RemoteEntry& entry : *entries) {
      if (!entry.is_dir) continue;
      const std::string path = join_remote(folder, entry.name);
      Result<BareDelete> asked = delete_bare(path);
      if (!asked) return std::unexpected(asked.error());
      if (*asked == BareDelete::Folder)
        if (Status removed = empty_and_remove(path, depth + 1); !removed) return removed;
    }
    for (const RemoteEntry& entry : *entries) {
      if (entry.is_dir) continue;
      if (Status removed = simple(Method::Delete, join_remote(folder, entry.name)); !removed) return removed;
    }
    return remove_dir(folder);
  }

  Status remove_folder_without_sign(const std::string& folder) {
    Result<std::vector<RemoteEntry>> entries = list_dir(folder);
    if (!entries) return std::unexpected(entries.error());
    if (std::ranges::any_of(*entries, &RemoteEntry::is_dir))
      return fail(tr_filled(kNoSafeDelete, display_text(folder)));
    return remove_dir(folder);
  }

  // A server may still hold the sibling of a cut-off PUT open for a moment (423 Locked).
  Status remove_when_unlocked(const std::string& path) {
    Status removed;
    for (int attempt = 0; attempt < kUnlockAttempts; ++attempt) {
      removed = simple(Method::Delete, path);
      if (removed || removed.error() != http_status_text(423)) return removed;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return removed;
  }

  TransferOutcome put(const std::string& local, const std::string& remote, ByteCounter& counter,
                      const CancelSignal& signal) {
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return transfer_failed(os_error_text(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    if (::fstat(fd, &st) != 0) return transfer_failed(os_error_text(errno));

    CancellableReader reader{.counter = &counter, .signal = signal, .source = [fd](std::span<char> buffer) -> Result<std::size_t> {
                               for (;;) {
                                 const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                                 if (n >= 0) return static_cast<std::size_t>(n);
                                 if (errno != EINTR) return fail(os_error_text(errno));
                               }
                             }};
    Exchange x(Method::Put, url(remote));
    x.upload_size = static_cast<curl_off_t>(st.st_size);
    x.upload = [&](std::span<char> buffer) -> std::optional<std::size_t> {
      Result<std::size_t> got = reader.read(buffer);
      if (got) return *got;
      if (!reader.cancelled->load()) x.stop_reason = got.error();
      return std::nullopt;
    };
    Status sent = perform(x);
    if (reader.cancelled->load()) return transfer_cancelled();
    if (!sent) {
      TransferOutcome failed = transfer_failed(sent.error());
      failed.link_failed = x.link_failed;
      return failed;
    }
    return transfer_done();
  }

  std::string url(const std::string& path) const { return webdav_url(base_url_, path); }

  Status simple(Method method, const std::string& path) {
    Exchange x(method, url(path));
    return perform(x);
  }

  // Sends the request on the connection's handle (its live connections kept between requests)
  // and tells how it went, in this order: idleness, the caller's own stop, curl, the status.
  Status perform(Exchange& x) {
    CURL* c = curl_;
    curl_easy_reset(c);
    x.curl = c;
    x.timeout = options_.timeout;
    x.touch();
    const bool https = base_url_.starts_with("https:");
    curl_easy_setopt(c, CURLOPT_URL, x.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, x.error);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl 7.88 over HTTP/2 turns an early reply to a request with a body into a framing
    // error; one keep-alive HTTP/1.1 connection serves a file manager as well.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Credentials only to this origin (curl drops them on a redirect elsewhere); https never
    // falls back to http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, x.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_USERNAME, username_.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
    if (!options_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    // Larger steps than one 8 KiB chunk keep pace with curl's own tool; a cancel or a pause
    // still takes effect within one step.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kStep);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kStep);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    switch (x.method) {
      case Method::Propfind:
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, kPropfindBody.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(kPropfindBody.size()));
        curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
        break;
      case Method::Put:
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, x.upload_size);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, &x);
        break;
      default:
        break;
    }
    if (x.method != Method::Get && x.method != Method::Put)
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method_name(x.method));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, x.headers.list);

    const CURLcode code = curl_easy_perform(c);
    x.link_failed = x.idle || (code != CURLE_OK && !x.stop_reason);
    // Only body bytes count as moving: a head that does not end in time was a slow reply.
    const bool body_unsent = x.method == Method::Put && x.seen_up < x.upload_size;
    if (x.idle && !x.head_whole && !body_unsent)
      return fail(slow_reply_text(options_.timeout, method_name(x.method)) + for_url(x));
    if (x.idle || code == CURLE_OPERATION_TIMEDOUT) return fail(stall_text(options_.timeout, method_name(x.method)) + for_url(x));
    if (x.stop_reason) return fail(*x.stop_reason);
    // libcurl's text for a header line past its limit (100 KB).
    if (code == CURLE_OUT_OF_MEMORY)
      return fail(tr("the server's reply held a header line too long to read",
                     "la reponse du serveur contenait une ligne d'en-tete trop longue pour etre lue") +
                  for_url(x));
    // libcurl's line for a refused connection names its timing and the address again.
    const bool own_line = x.error[0] && code != CURLE_COULDNT_CONNECT;
    if (code != CURLE_OK) return fail((own_line ? x.error : curl_easy_strerror(code)) + for_url(x));
    const long status = reply_status(x);
    if (status < 200 || status > 299) return fail(http_status_text(status));
    if (status == 207 && multistatus_is_failure(x.method)) {
      Result<Multistatus> reply = x.failures ? x.failures->finish() : Multistatus{};
      if (reply) x.failed_members = reply->failed;
      return fail(failed_members_text(reply ? *reply : Multistatus{}));
    }
    return {};
  }

  static std::string for_url(const Exchange& x) { return fmt::format(" for url ({})", x.url); }

  CURL* curl_;
  std::string base_url_;
  std::string server_;  // remote_label, for the listing limits' errors
  std::string record_key_;  // server_record_key, for the records of its temporaries
  std::string username_;
  std::string password_;
  WebDavOptions options_;
  // Whether a bare DELETE of a real folder is refused, once asked on this connection.
  std::optional<bool> bare_delete_sign_;
};

}  // namespace

Result<std::unique_ptr<RemoteFs>> webdav_connect(const RemoteParams& params, const WebDavOptions& options,
                                                 const CancelSignal& signal) {
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return fail(tr(kNoClient));
  auto backend = std::make_unique<WebDavBackend>(curl, params, options);
  Result<std::vector<RemoteEntry>> root = backend->list_dir_cancellable(params.root_path, signal);
  if (!root) return std::unexpected(root.error());
  return std::unique_ptr<RemoteFs>(std::move(backend));
}

}  // namespace bl
