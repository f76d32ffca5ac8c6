#include "remote/webdav/webdav.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>

#include "core/format.h"
#include "platform/file_uri.h"

namespace bl {
namespace {

// The reason phrases of the IANA HTTP status code registry.
constexpr std::pair<long, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// The seconds since 1970 of a date in the form every current server writes
// ("Sun, 06 Nov 1994 08:49:37 GMT"), when it is plainly valid; anything else is left to curl.
// A listing holds one date a row, and curl's reader costs about a quarter of the listing's CPU.
std::optional<std::time_t> fixed_form_seconds(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length) -> std::optional<unsigned> {
    unsigned value = 0;
    const char* end = text.data() + at + length;
    const auto [stop, error] = std::from_chars(text.data() + at, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
  };
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // curl refuses a weekday it does not know, and reads any it knows whatever the date's own.
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  if (std::ranges::find(kDays, text.substr(0, 3)) == kDays.end()) return std::nullopt;
  const auto month = std::ranges::find(kMonths, text.substr(8, 3));
  const auto day = number(5, 2), year = number(12, 4), hours = number(17, 2), minutes = number(20, 2),
             seconds = number(23, 2);
  if (month == kMonths.end() || !day || !year || !hours || !minutes || !seconds || *hours > 23 || *minutes > 59 ||
      *seconds > 59)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(static_cast<unsigned>(month - kMonths.begin()) + 1),
                                         std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  const auto since_1970 = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(*hours) +
                          std::chrono::minutes(*minutes) + std::chrono::seconds(*seconds);
  const auto total = std::chrono::duration_cast<std::chrono::seconds>(since_1970).count();
  if (total < 0) return std::nullopt;
  return static_cast<std::time_t>(total);
}

std::optional<std::time_t> curl_read_seconds(const std::string& text) {
  // curl reads all three HTTP forms; -1 is its failure, and it carries a day past its month's end
  // into the next month.
  const std::time_t seconds = curl_getdate(text.c_str(), nullptr);
  if (seconds < 0) return std::nullopt;
  // The first number of each form is its day: read back, it must be the day the text names, so
  // that 31 April is no date rather than 1 May. A zone moves the day by at most one either way
  // (a carried day never lands there); curl's 0 also stands for the second before 1970.
  const std::size_t first = text.find_first_of("0123456789");
  const std::size_t digits_end = std::min(text.size(), text.find_first_not_of("0123456789", first));
  unsigned day = 0;
  if (first == std::string_view::npos ||
      std::from_chars(text.data() + first, text.data() + digits_end, day).ec != std::errc())
    return std::nullopt;
  constexpr std::time_t kDay = 24 * 60 * 60;
  const auto names_day = [&](std::time_t at) {
    std::tm utc{};
    return ::gmtime_r(&at, &utc) != nullptr && static_cast<int>(day) == utc.tm_mday;
  };
  if (names_day(seconds) || (seconds > 0 && (names_day(seconds - kDay) || names_day(seconds + kDay))))
    return seconds;
  return std::nullopt;
}

}  // namespace

std::string http_status_text(long code) {
  for (const auto& [known, reason] : kReasons)
    if (known == code) return fmt::format("HTTP {:03} {}", code, reason);
  return fmt::format("HTTP {:03} <unknown status code>", code);
}

std::string webdav_base_url(const RemoteParams& params) {
  return fmt::format("{}://{}:{}", params.insecure_http ? "http" : "https", params.host, params.port);
}

std::string webdav_url(std::string_view base, std::string_view path) {
  return std::string(base) + percent_encode_path(path);
}

std::optional<std::int64_t> parse_http_date(const std::string& text) {
  std::optional<std::time_t> seconds = fixed_form_seconds(text);
  if (!seconds) seconds = curl_read_seconds(text);
  if (!seconds) return std::nullopt;
  constexpr std::int64_t kTicks = 10'000'000;  // a Windows file time counts 100 ns
  if (*seconds > (std::numeric_limits<std::int64_t>::max() - UNIX_EPOCH_FILETIME) / kTicks) return std::nullopt;
  return UNIX_EPOCH_FILETIME + static_cast<std::int64_t>(*seconds) * kTicks;
}

}  // namespace bl
