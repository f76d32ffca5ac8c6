#include "remote/ftp/ftp.h"

#include "core/os_error.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/utf8.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace bl {

namespace {

// CURL and CURLM are both void, so each handle kind has its own deleter.
struct EasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiFree {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlFree>;
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;

std::string connection_error(std::string_view text) { return fmt::format("Connection error: {}", text); }

// A text that would end the command line early, or be cut short as a C string.
Status check_command_text(std::string_view text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(connection_error("FTP command must not contain CR or LF"));
  return {};
}

// "ftp://host:port", with an IPv6 address in brackets; a host that is no host name fails here.
Result<std::string> base_url(const RemoteParams& params) {
  CurlPtr<CURLU> url(curl_url());
  const std::string host = address_host(params.host);
  const std::string port = std::to_string(params.port);
  for (const auto& [part, value] : {std::pair{CURLUPART_SCHEME, "ftp"}, std::pair{CURLUPART_HOST, host.c_str()},
                                   std::pair{CURLUPART_PORT, port.c_str()}}) {
    if (const CURLUcode code = curl_url_set(url.get(), part, value, 0); code != CURLUE_OK)
      return fail(connection_error(fmt::format("{}: {}", params.host, curl_url_strerror(code))));
  }
  char* text = nullptr;
  if (const CURLUcode code = curl_url_get(url.get(), CURLUPART_URL, &text, 0); code != CURLUE_OK)
    return fail(connection_error(curl_url_strerror(code)));
  CurlPtr<char> owned(text);
  std::string out = text;
  while (out.ends_with('/')) out.pop_back();
  return out;
}

constexpr Text kGreeting = {"the greeting", "l'accueil"};
constexpr Text kUnreadListing = {"The server's listing could not be read: {}",
                                 "La liste du serveur n'a pas pu etre lue : {}"};

// One reply of the server: its code and its lines as received (without the last CR LF).
struct Reply {
  int code = 0;
  std::string text;
};

// What the server said during one request, fed line by line from libcurl's header callback.
struct ReplyLog {
  std::optional<Reply> last;  // the last complete reply
  std::string partial;        // lines of a multi-line reply still open
  int partial_code = 0;
  bool garbled = false;       // the last line was no reply at all
  std::uint64_t lines = 0;    // every line received, to tell that the dialogue moved on
  std::string sent;           // the word of the last command sent ("PASS", never its argument)

  void reset() {
    std::string kept = std::move(sent);
    *this = ReplyLog{};
    sent = std::move(kept);
  }

  // The step a silent server left the dialogue in.
  std::string step() const { return sent.empty() ? std::string(tr(kGreeting)) : sent; }

  void line(std::string_view text) {
    ++lines;
    while (text.ends_with('\n') || text.ends_with('\r')) text.remove_suffix(1);
    const bool coded = text.size() >= 4 && std::isdigit(static_cast<unsigned char>(text[0])) &&
                       std::isdigit(static_cast<unsigned char>(text[1])) &&
                       std::isdigit(static_cast<unsigned char>(text[2]));
    const int code = coded ? std::stoi(std::string(text.substr(0, 3))) : 0;
    if (!partial.empty()) {
      partial += '\n';
      partial += text;
      if (coded && code == partial_code && text[3] == ' ') {
        last = Reply{code, std::move(partial)};
        partial.clear();
      }
      return;
    }
    garbled = !coded || (text[3] != ' ' && text[3] != '-');
    if (garbled) return;
    if (text[3] == '-') {
      partial = text;
      partial_code = code;
      return;
    }
    last = Reply{code, std::string(text)};
  }
};

int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* log) {
  if (type != CURLINFO_HEADER_OUT) return 0;
  const std::string_view line(data, size);
  static_cast<ReplyLog*>(log)->sent = std::string(line.substr(0, line.find_first_of(" \r\n")));
  return 0;
}

size_t on_header(char* data, size_t size, size_t count, void* log) {
  static_cast<ReplyLog*>(log)->line(std::string_view(data, size * count));
  return size * count;
}

// Failures that stand for a reply the request did not accept.
bool is_reply_failure(CURLcode code) {
  switch (code) {
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return false;
  }
}

// Failures of the connection itself rather than of a request.
bool is_link_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return true;
    default:
      return false;
  }
}

using Clock = std::chrono::steady_clock;


// A transfer's local side and its signal, reached from libcurl's callbacks.
struct Transfer {
  const CancelSignal* signal = nullptr;
  std::chrono::milliseconds timeout{};
  std::atomic<bool> cancelled{false};
  bool idle = false;         // no byte moved for `timeout`
  std::string local_error;  // a local file failure that stopped the transfer
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0, seen_up = 0;

  // Time spent held by a Pause is not the server's silence.
  template <class Ask>
  auto holding(Ask ask) {
    const Clock::time_point asked = Clock::now();
    auto answer = ask();
    last_activity += Clock::now() - asked;
    return answer;
  }

  // Asked before each block; a Pause holds the transfer here with its data connection open.
  bool stop_requested() {
    if (!cancelled && holding([this] { return signal->is_cancelled(); })) cancelled = true;
    return cancelled;
  }

  // True once nothing moved either way for the time-out.
  bool silent(curl_off_t down, curl_off_t up) {
    if (down != seen_down || up != seen_up) {
      seen_down = down;
      seen_up = up;
      last_activity = Clock::now();
      return false;
    }
    idle = Clock::now() - last_activity > timeout;
    return idle;
  }
};

struct DownloadSink {
  Transfer transfer;
  DownloadTarget* target = nullptr;
  ByteCounter* counter = nullptr;
};

struct UploadSource {
  Transfer transfer;
  CancellableReader reader;
};

struct ListingSink {
  Transfer transfer;
  ListingBudget budget;
  std::string text;
};

// Each line is counted as an entry before it is kept, so an endless reply stops at its limit.
size_t on_listing_data(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<ListingSink*>(user);
  const std::string_view bytes(data, size * count);
  if (sink.transfer.stop_requested()) return CURL_WRITEFUNC_ERROR;
  if (std::optional<std::string> passed =
          sink.budget.take(bytes.size(), static_cast<std::uint64_t>(std::ranges::count(bytes, '\n')))) {
    sink.transfer.local_error = std::move(*passed);
    return CURL_WRITEFUNC_ERROR;
  }
  sink.text.append(bytes);
  return bytes.size();
}

size_t on_download_data(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<DownloadSink*>(user);
  const std::size_t n = size * count;
  if (sink.transfer.stop_requested()) return CURL_WRITEFUNC_ERROR;
  sink.counter->fetch_add(n);
  if (Status written = sink.target->write(std::span<const char>(data, n)); !written) {
    sink.transfer.local_error = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

size_t on_upload_data(char* data, size_t size, size_t count, void* user) {
  auto& source = *static_cast<UploadSource*>(user);
  Result<std::size_t> got =
      source.transfer.holding([&] { return source.reader.read(std::span<char>(data, size * count)); });
  if (got) return *got;
  if (source.reader.cancelled->load()) source.transfer.cancelled = true;
  else source.transfer.local_error = got.error();
  return CURL_READFUNC_ABORT;
}

// Between blocks (also while the server sends nothing) a cancel still ends the transfer, and
// so does a server that stopped sending or taking bytes.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  if (transfer.stop_requested()) return 1;
  return transfer.silent(down, up) ? 1 : 0;
}

Result<std::size_t> read_fd(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

class FtpBackend final : public RemoteFs {
 public:
  FtpBackend(MultiPtr multi, EasyPtr curl, std::string base, const RemoteParams& params, const FtpOptions& options)
      : multi_(std::move(multi)),
        curl_(std::move(curl)),
        base_(std::move(base)),
        server_(remote_label(params)),
        record_key_(server_record_key(params)),
        address_(fmt::format("{} port {}", params.host, params.port)),
        options_(options) {}

  // Sets what every request shares; the pointers given to libcurl live as long as this object.
  void configure(const RemoteParams& params) {
    CURL* c = curl_.get();
    curl_easy_setopt(c, CURLOPT_USERNAME, params.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, params.password.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    // Also bounds the QUIT of a close, which would otherwise wait two minutes on a frozen server.
    const long reply_seconds = static_cast<long>(std::max<std::int64_t>(1, (options_.timeout.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, reply_seconds);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    // Data connections go to the control connection's peer, whatever a 227 reply announces.
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // TYPE I for every transfer
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &replies_);
    // The commands sent, so a stall can say which one the server left unanswered.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies_);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  }

  // Logs in (a request that sends no command of its own), then asks how to list everything; a
  // cancel of `signal` leaves a server that is slow to answer at once.
  Status login(const CancelSignal& signal) {
    login_signal_ = &signal;
    Status logged_in = commands({}, {});
    // A plain LIST hides dot-files on many servers (vsftpd): MLSD shows them all, else "-a".
    if (logged_in) mlst_ = commands({"FEAT"}, {211}) && replies_.last && offers_mlst(replies_.last->text);
    login_signal_ = nullptr;
    if (login_cancelled_) return fail(std::string(kLoginCancelledText));
    return logged_in;
  }

  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& server_path,
                                                        const CancelSignal& signal) override {
    Result<std::string> listing = list_text(server_path, signal);
    if (!listing) return std::unexpected(listing.error());
    if (mlst_) return ftp_mlsd_entries(*listing);
    // "ls: cannot access ..." lines under a 226 are no empty folder.
    if (const std::optional<std::string> unread = ftp_unread_listing(*listing))
      return fail(tr_filled(kUnreadListing, *unread));
    return ftp_list_entries(*listing, std::chrono::system_clock::now());
  }

  // Asked of the folder's listing: a LIST of a link to a folder would list what it points to.
  bool is_link(const std::string& server_path) override {
    const std::optional<std::vector<std::string>> links = links_in(parent_path(server_path));
    return links && std::ranges::find(*links, file_name(server_path)) != links->end();
  }

  // LIST rows tell links apart where MLSD may follow them (pyftpdlib's does).
  std::optional<std::vector<std::string>> links_in(const std::string& folder) override {
    Result<std::string> listing = list_text(folder, CancelSignal::never(), Purpose::Links);
    if (!listing) return std::nullopt;
    return ftp_link_names(*listing);
  }
  bool listing_shows_links() const override { return !mlst_; }
  // Only a folder can be gone into.
  bool leads_to_folder(const std::string& path) override { return resolved_folder(path).has_value(); }

  std::optional<std::string> resolved_folder(const std::string& path) override {
    Result<Reply> where = reply_inside(path, "PWD", 257);
    if (!where) return std::nullopt;
    return quoted_path(where->text);
  }

  Status create_dir(const std::string& path) override { return commands({"MKD " + path}, {257, 200}); }
  Status remove_file(const std::string& path) override { return commands({"DELE " + path}, {250, 200}); }
  Status remove_dir(const std::string& path) override { return commands({"RMD " + path}, {250, 200}); }
  // RNTO replaces what holds the name on most servers: the server itself is asked about the
  // name first, since a listing may not have shown it (a dot-file, or one made since).
  Status rename(const std::string& from, const std::string& to) override {
    if (Status ok = check_command_text(to); !ok) return ok;
    if (name_taken(to)) return fail(tr_filled(kNameTaken, display_text(file_name(to))));
    return move_over(from, to);
  }

  TransferOutcome download(const std::string& server_path, const std::string& local_path, ByteCounter& counter,
                           const CancelSignal& signal) override {
    if (Status ok = check_command_text(server_path); !ok) return transfer_failed(ok.error());
    Result<DownloadTarget> target = DownloadTarget::create(local_path);
    if (!target) return transfer_failed(target.error());
    DownloadSink sink;
    sink.transfer.signal = &signal;
    sink.transfer.timeout = options_.timeout;
    sink.target = &*target;
    sink.counter = &counter;
    reset_request(file_url_path(server_path));
    CURL* c = curl_.get();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_download_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const TransferOutcome outcome = run_transfer(sink.transfer);
    if (outcome.kind != TransferKind::Done) return outcome;
    if (Status committed = target->commit(); !committed) return transfer_failed(committed.error());
    return outcome;
  }

  TransferOutcome upload(const std::string& local_path, const std::string& server_path, ByteCounter& counter,
                         const CancelSignal& signal) override {
    if (Status ok = check_command_text(server_path); !ok) return transfer_failed(ok.error());
    // The rename goes with the STOR's own request, after its final reply: a failed store is
    // never renamed, and a failed rename fails the store (the sibling is then removed).
    return upload_through_sibling(
        server_path,
        {.server = record_key_,
         .store = [&](const std::string& temp) { return store(local_path, temp, counter, signal, server_path); },
         .put_in_place = [](const std::string&, const std::string&) { return Status{}; },
         .remove = [this](const std::string& temp) { return remove_file(temp); }});
  }

 private:
  enum class ListWith : std::uint8_t { Mlsd, ListAll, List };

  static bool offers_mlst(std::string_view features) {
    for (std::string_view rest = features; !rest.empty();) {
      const std::size_t lf = rest.find('\n');
      std::string_view line = trim_ascii(rest.substr(0, lf));
      rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
      if (line.size() >= 4 && (line.substr(0, 4) == "MLST" || line.substr(0, 4) == "mlst") &&
          (line.size() == 4 || line[4] == ' '))
        return true;
    }
    return false;
  }

  Status move_over(const std::string& from, const std::string& to) {
    return commands({"RNFR " + from, "RNTO " + to}, {250, 200});
  }

  // Whether the server holds `path`: MLST where offered; else SIZE answers for a file (in
  // binary mode: some servers refuse it in ASCII) and CWD for a folder (every path sent is
  // absolute, so the working folder matters to nothing).
  bool name_taken(const std::string& path) {
    if (mlst_) return commands({"MLST " + path}, {250}).has_value();
    return commands({"TYPE I", "SIZE " + path}, {213}).has_value() || reply_inside(path, "", 250).has_value();
  }

  // The reply to `then` (none: to the CWD) sent inside `folder`, after which the working folder
  // is the login's again: a relative path sent later still names what it named.
  Result<Reply> reply_inside(const std::string& folder, const std::string& then, int accepted) {
    ask_start_folder();
    std::vector<std::string> lines{"CWD " + folder};
    if (!then.empty()) lines.push_back(then);
    Status answered = commands(lines, {accepted});
    const std::optional<Reply> reply = replies_.last;
    if (start_folder_) (void)commands({"CWD " + *start_folder_}, {250});
    if (!answered) return std::unexpected(answered.error());
    if (!reply) return fail("Response contains an invalid syntax");
    return *reply;
  }

  void ask_start_folder() {
    if (!start_asked_ && commands({"PWD"}, {257}) && replies_.last) start_folder_ = quoted_path(replies_.last->text);
    start_asked_ = true;
  }

  // A server that hands LIST's argument to `ls` through a shell (inetutils-ftpd) splits a path
  // at a space and expands its wildcards: such a folder is listed from inside it.
  static bool shell_would_change(std::string_view path) {
    return path.find_first_of(" \t*?[]{}~$`'\"\\;&|<>()!#") != std::string_view::npos;
  }

  // The path of a 257 reply: '257 "/a ""quoted"" b" is the current directory'.
  static std::optional<std::string> quoted_path(std::string_view reply) {
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    std::string path;
    for (std::size_t at = open + 1; at < reply.size(); ++at) {
      if (reply[at] != '"') {
        path += reply[at];
      } else if (at + 1 < reply.size() && reply[at + 1] == '"') {
        path += '"';
        ++at;
      } else {
        return path;
      }
    }
    return std::nullopt;
  }

  enum class Purpose : std::uint8_t { Rows, Links };

  // The folder's listing text, within the listing limits: MLSD for rows where offered, else
  // "LIST -a" until the server refuses the option (then plain LIST from there on).
  Result<std::string> list_text(const std::string& server_path, const CancelSignal& signal,
                                Purpose purpose = Purpose::Rows) {
    if (Status ok = check_command_text(server_path); !ok) return std::unexpected(ok.error());
    if (purpose == Purpose::Rows && mlst_) return list_text_with(ListWith::Mlsd, server_path, signal);
    Result<std::string> listed = list_text_with(list_with_, server_path, signal);
    if (listed || list_with_ != ListWith::ListAll || !replies_.last || replies_.last->code < 500) return listed;
    Result<std::string> plain = list_text_with(ListWith::List, server_path, signal);
    if (plain) list_with_ = ListWith::List;
    return plain;
  }

  Result<std::string> list_text_with(ListWith with, const std::string& server_path, const CancelSignal& signal) {
    ListingSink sink;
    sink.transfer.signal = &signal;
    sink.transfer.timeout = options_.timeout;
    sink.budget = {.limits = options_.listing, .server = server_};
    static constexpr std::string_view kCommands[] = {"MLSD", "LIST -a", "LIST"};
    const bool inside = with != ListWith::Mlsd && shell_would_change(server_path);
    std::string command(kCommands[static_cast<std::size_t>(with)]);
    if (!inside) command += " " + server_path;
    if (inside) ask_start_folder();
    reset_request("/");
    CURL* c = curl_.get();
    CurlPtr<curl_slist> enter;
    if (inside) {
      enter.reset(curl_slist_append(nullptr, ("CWD " + server_path).c_str()));
      curl_easy_setopt(c, CURLOPT_QUOTE, enter.get());
    }
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_listing_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    const TransferOutcome outcome = run_transfer(sink.transfer);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    if (inside && start_folder_) {
      // Back where the login put us, the listing's own last reply kept for the caller.
      const std::optional<Reply> listed_reply = replies_.last;
      (void)commands({"CWD " + *start_folder_}, {250});
      replies_.last = listed_reply;
    }
    if (outcome.kind == TransferKind::Cancelled) return fail(std::string(kListingCancelledText));
    if (outcome.kind == TransferKind::Failed) return fail(outcome.error);
    return std::move(sink.text);
  }

  // Stores the file under `server_path`, then renames it to `then_named` on the same request.
  TransferOutcome store(const std::string& local_path, const std::string& server_path, ByteCounter& counter,
                        const CancelSignal& signal, const std::string& then_named) {
    if (Status ok = check_command_text(then_named); !ok) return transfer_failed(ok.error());
    Fd file{::open(local_path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return transfer_failed(os_error_text(errno));
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) return transfer_failed(os_error_text(errno));
    UploadSource source;
    source.transfer.signal = &signal;
    source.transfer.timeout = options_.timeout;
    source.reader = {&counter, signal, std::make_shared<std::atomic<bool>>(false),
                     [fd = file.fd](std::span<char> buffer) { return read_fd(fd, buffer); }};
    reset_request(file_url_path(server_path));
    CURL* c = curl_.get();
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    if (S_ISREG(st.st_mode)) curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, on_upload_data);
    curl_easy_setopt(c, CURLOPT_READDATA, &source);
    CurlPtr<curl_slist> rename(curl_slist_append(nullptr, ("RNFR " + server_path).c_str()));
    rename.reset(curl_slist_append(rename.release(), ("RNTO " + then_named).c_str()));
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, rename.get());
    TransferOutcome outcome = run_transfer(source.transfer);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    return outcome;
  }

  // The URL path naming one server path whole: libcurl sends it unchanged after RETR or STOR.
  std::string file_url_path(const std::string& server_path) {
    CurlPtr<char> escaped(curl_easy_escape(curl_.get(), server_path.data(), static_cast<int>(server_path.size())));
    return "/" + std::string(escaped.get());
  }

  // Every option a request may set goes back to its default, so one request never leaks into
  // the next.
  void reset_request(const std::string& url_path) {
    CURL* c = curl_.get();
    url_ = base_ + url_path;
    curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, nullptr);
    error_[0] = '\0';
    replies_.reset();
  }

  // Runs a prepared download or upload; a raised cancelled flag wins over any error.
  TransferOutcome run_transfer(Transfer& transfer) {
    curl_easy_setopt(curl_.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_.get(), CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl_.get(), CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = perform();
    if (transfer.cancelled) return transfer_cancelled();
    if (!transfer.local_error.empty()) return transfer_failed(transfer.local_error);
    TransferOutcome failed = transfer_failed(transfer.idle ? stall_text(options_.timeout, replies_.step())
                                                           : failure_text(code));
    failed.link_failed = transfer.idle || is_link_failure(code);
    if (transfer.idle || code != CURLE_OK) return failed;
    return transfer_done();
  }

  // Commands on the control connection only; the last one's reply must be among `accepted`.
  Status commands(const std::vector<std::string>& lines, std::initializer_list<int> accepted) {
    CurlPtr<curl_slist> list;
    for (const std::string& line : lines) {
      if (Status ok = check_command_text(line); !ok) return ok;
      list.reset(curl_slist_append(list.release(), line.c_str()));
    }
    reset_request("/");
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_QUOTE, list.get());
    const CURLcode code = perform();
    curl_easy_setopt(curl_.get(), CURLOPT_QUOTE, nullptr);
    if (code != CURLE_OK) return fail(failure_text(code));
    if (lines.empty() || !replies_.last) return {};
    const Reply& reply = *replies_.last;
    if (std::find(accepted.begin(), accepted.end(), reply.code) == accepted.end())
      return fail(fmt::format("Invalid response: [{}] {}", reply.code, reply.text));
    return {};
  }

  std::string failure_text(CURLcode code) const {
    // libcurl's reply time-out bounds a whole reply, however slowly its bytes come.
    if (code == CURLE_OPERATION_TIMEDOUT) return slow_reply_text(options_.timeout, replies_.step());
    // libcurl's text names a stale errno: the control connection broke while a reply was awaited.
    if (code == CURLE_RECV_ERROR && std::string_view(error_).starts_with("response reading failed"))
      return connection_error(tr("the connection broke while the server was replying",
                                 "la connexion a ete coupee pendant la reponse du serveur"));
    // A short download after a good final reply: the data connection broke, not the dialogue.
    const bool short_data = code == CURLE_PARTIAL_FILE && replies_.last && replies_.last->code < 400;
    if (is_reply_failure(code) && !short_data) {
      if (replies_.garbled || !replies_.last) return "Response contains an invalid syntax";
      return fmt::format("Invalid response: [{}] {}", replies_.last->code, replies_.last->text);
    }
    // libcurl's line for a refused connection names its timing and the address twice.
    if (code == CURLE_COULDNT_CONNECT)
      return connection_error(fmt::format("{} at {}", curl_easy_strerror(code), address_));
    return connection_error(error_[0] ? error_ : curl_easy_strerror(code));
  }

  // Runs the prepared request. The multi handle keeps the control connection between
  // requests. libcurl 7.88 opens the data connection only on the call after the one that read
  // the passive reply, and in between watches no socket of it: a call that read a reply is
  // followed by the next at once, and the wait is bounded should any other step do the same.
  CURLcode perform() {
    static constexpr int kWaitMs = 10;
    if (curl_multi_add_handle(multi_.get(), curl_.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    int running = 1;
    while (running > 0) {
      if (login_signal_ && login_signal_->is_cancelled()) {
        login_cancelled_ = true;
        break;  // removing the handle mid-request closes the connection without a QUIT
      }
      const std::uint64_t seen = replies_.lines;
      if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) break;
      if (running > 0 && replies_.lines == seen) curl_multi_poll(multi_.get(), nullptr, 0, kWaitMs, nullptr);
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl_.get()) result = message->data.result;
    }
    curl_multi_remove_handle(multi_.get(), curl_.get());
    return result;
  }

  MultiPtr multi_;  // declared first: it outlives the easy handle's connections
  EasyPtr curl_;
  std::string base_;
  std::string server_;  // remote_label, for the listing limits' errors
  std::string record_key_;  // server_record_key, for the records of its temporaries
  std::string address_;     // "host port 21", where a refused connection was going
  FtpOptions options_;
  std::string url_;
  ReplyLog replies_;
  ListWith list_with_ = ListWith::ListAll;
  bool mlst_ = false;
  std::optional<std::string> start_folder_;  // where the login put us, asked before the first CWD
  bool start_asked_ = false;
  const CancelSignal* login_signal_ = nullptr;
  bool login_cancelled_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace

Result<std::unique_ptr<RemoteFs>> ftp_connect(const RemoteParams& params, const FtpOptions& options,
                                              const CancelSignal& signal) {
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (Status ok = check_command_text(params.username); !ok) return std::unexpected(ok.error());
  if (Status ok = check_command_text(params.password); !ok) return std::unexpected(ok.error());
  Result<std::string> base = base_url(params);
  if (!base) return std::unexpected(base.error());
  MultiPtr multi(curl_multi_init());
  EasyPtr curl(curl_easy_init());
  if (!multi || !curl) return fail(connection_error("out of memory"));
  auto backend = std::make_unique<FtpBackend>(std::move(multi), std::move(curl), std::move(*base), params, options);
  backend->configure(params);
  if (Status logged_in = backend->login(signal); !logged_in) return std::unexpected(logged_in.error());
  return std::unique_ptr<RemoteFs>(std::move(backend));
}

}  // namespace bl
