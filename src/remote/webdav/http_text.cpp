#include "remote/webdav/webdav.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <limits>

#include "core/format.h"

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

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Digits only after an optional sign ("-" only when `negative_allowed`); nothing on overflow.
std::optional<__int128> read_number(std::string_view text, bool negative_allowed) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || (negative_allowed && text.front() == '-'))) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -static_cast<__int128>(value) : static_cast<__int128>(value);
}

__int128 floor_div(__int128 a, __int128 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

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
  std::string out(base);
  for (const char c : path) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) out += c;
    else out += fmt::format("%{:02X}", u);
  }
  return out;
}

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  const std::vector<std::string_view> parts = fields(text);
  if (parts.size() != 6) return std::nullopt;
  const auto day = read_number(parts[1], false);
  std::size_t month = 0;
  while (month < kMonths.size() && kMonths[month] != parts[2]) ++month;
  const auto year = read_number(parts[3], true);
  if (!day || month == kMonths.size() || !year) return std::nullopt;

  std::string_view clock = parts[4];
  std::array<__int128, 3> hms{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t colon = clock.find(':');
    if ((i < 2) != (colon != std::string_view::npos)) return std::nullopt;
    const auto value = read_number(clock.substr(0, colon), false);
    if (!value) return std::nullopt;
    hms[i] = *value;
    clock = i < 2 ? clock.substr(colon + 1) : std::string_view();
  }

  // A date that cannot be (31 Apr, 25:00) is no date rather than another one; 60 is a leap second.
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const __int128 month_days = kMonthDays[month] + (month == 1 && leap ? 1 : 0);
  if (*day < 1 || *day > month_days || hms[0] > 23 || hms[1] > 59 || hms[2] > 60) return std::nullopt;

  // Days from the civil date, the year starting in March.
  static constexpr int kOffsets[] = {306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
  const __int128 y = *year - (month < 2 ? 1 : 0);
  const __int128 era = floor_div(y, 400);
  const __int128 yoe = y - 400 * era;
  const __int128 doy = kOffsets[month] + *day - 1;
  const __int128 days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + doy - 719468;
  if (days < 0) return std::nullopt;
  const __int128 seconds = 86400 * days + 3600 * hms[0] + 60 * hms[1] + hms[2];
  const __int128 filetime = UNIX_EPOCH_FILETIME + static_cast<__int128>(10000000) * seconds;
  if (filetime > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(filetime);
}

}  // namespace bl
