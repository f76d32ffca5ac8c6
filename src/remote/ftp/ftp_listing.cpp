#include "remote/ftp/ftp.h"

#include "core/format.h"
#include "core/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace bl {

namespace {

using namespace std::chrono;

struct Token {
  std::string_view text;
  std::size_t end = 0;  // offset just past the token in the line
};

std::vector<Token> tokens_of(std::string_view line) {
  std::vector<Token> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) out.push_back({line.substr(start, at - start), at});
  }
  return out;
}

template <class Int>
std::optional<Int> number(std::string_view text) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<unsigned> month_of(std::string_view text) {
  static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return std::nullopt;
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = std::find(names.begin(), names.end(), lower);
  if (found == names.end()) return std::nullopt;
  return static_cast<unsigned>(found - names.begin()) + 1;
}

// The hours and minutes of a text shaped "H:MM" or "HH:MM", whatever their values.
struct ClockText {
  int hour = 0;
  int minute = 0;
};
std::optional<ClockText> clock_text_of(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  const auto h = number<int>(text.substr(0, colon));
  const auto m = number<int>(text.substr(colon + 1));
  if (!h || !m) return std::nullopt;
  return ClockText{*h, *m};
}

// The time of day of a clock text with hours from `min_hour` to `max_hour`; none past them.
std::optional<minutes> clock_of(ClockText clock, int min_hour, int max_hour) {
  if (clock.hour < min_hour || clock.hour > max_hour || clock.minute > 59) return std::nullopt;
  return hours(clock.hour) + minutes(clock.minute);
}

std::optional<sys_days> day_of(int year, unsigned month, std::string_view day_text) {
  const auto day = number<unsigned>(day_text);
  // std::chrono keeps only the low byte of a day or month: day 257 would read as day 1.
  if (!day || *day > 31 || month > 12) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return sys_days(date);
}

std::int64_t filetime_of(sys_seconds time) {
  return filetime_from_unix(time.time_since_epoch().count(), 0);
}

struct Parsed {
  std::string_view name;
  std::uint64_t size = 0;
  std::optional<sys_seconds> modified;  // none for a date no calendar has (Feb 30, 25:99)
  bool is_dir = false;
  bool is_link = false;
  std::string_view unique = {};
};

// drwxr-xr-x 2 owner group 4096 Mar 01 12:34 name  (the group may be missing; for a link the
// name is followed by " -> " and the target).
std::optional<Parsed> parse_unix(std::string_view line, const std::vector<Token>& t, sys_seconds now) {
  static constexpr std::string_view kinds = "-dlbcps";
  if (t.size() < 7 || t[0].text.size() < 10 || kinds.find(t[0].text[0]) == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 3; i + 2 < t.size(); ++i) {
    const auto month = month_of(t[i].text);
    const auto size = number<std::uint64_t>(t[i - 1].text);
    // The date's shape finds the name; a date no calendar has still gives its row, undated.
    const std::string_view day_text = t[i + 1].text;
    if (!month || !size || !number<unsigned>(day_text)) continue;
    std::optional<sys_seconds> when;
    if (const auto clock_text = clock_text_of(t[i + 2].text)) {
      const auto clock = clock_of(*clock_text, 0, 23);
      const int this_year = static_cast<int>(year_month_day(floor<days>(now)).year());
      for (const int year : {this_year, this_year - 1}) {
        const auto day = day_of(year, *month, day_text);
        if (!day || !clock) continue;
        when = *day + *clock;
        if (*when <= now + days(1)) break;  // not ahead of now: this year's
      }
    } else if (const auto year = number<int>(t[i + 2].text); year && t[i + 2].text.size() == 4) {
      if (const auto day = day_of(*year, *month, day_text)) when = sys_seconds(*day);
    } else {
      continue;
    }
    const std::size_t name_at = t[i + 2].end + 1;  // one space after the date
    if (name_at >= line.size()) return std::nullopt;
    std::string_view name = line.substr(name_at);
    const bool link = t[0].text[0] == 'l';
    if (const std::size_t arrow = name.find(" -> "); link && arrow != std::string_view::npos) name = name.substr(0, arrow);
    return Parsed{name, *size, when, t[0].text[0] == 'd', link};
  }
  return std::nullopt;
}

// 03-15-21  04:05PM       <DIR>          name   or   03-15-21  04:05 PM   1234 name
std::optional<Parsed> parse_dos(std::string_view line, const std::vector<Token>& t) {
  if (t.size() < 4) return std::nullopt;
  const std::string_view date = t[0].text;
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return std::nullopt;
  const auto month = number<unsigned>(date.substr(0, 2));
  const auto yy = number<int>(date.substr(6, 2));
  if (!month || !yy) return std::nullopt;
  std::size_t next = 1;
  std::string_view clock_text = t[1].text;
  std::string_view half;
  if (clock_text.size() > 2 && std::isalpha(static_cast<unsigned char>(clock_text.back()))) {
    half = clock_text.substr(clock_text.size() - 2);
    clock_text.remove_suffix(2);
    next = 2;
  } else {
    half = t[2].text;
    next = 3;
  }
  const bool am = half == "AM" || half == "am";
  const bool pm = half == "PM" || half == "pm";
  const auto shaped = clock_text_of(clock_text);
  const auto day_number = number<unsigned>(date.substr(3, 2));
  if ((!am && !pm) || !shaped || !day_number || next + 1 >= t.size()) return std::nullopt;
  const auto clock = clock_of(*shaped, 1, 12);
  const int year = *yy < 69 ? 2000 + *yy : 1900 + *yy;  // the %y rule
  const auto day = day_of(year, *month, date.substr(3, 2));
  std::optional<sys_seconds> when;
  if (clock && day) when = *day + *clock % hours(12) + (pm ? hours(12) : hours(0));
  const bool is_dir = t[next].text == "<DIR>";
  const auto size = is_dir ? std::optional<std::uint64_t>(0) : number<std::uint64_t>(t[next].text);
  if (!size) return std::nullopt;
  std::size_t name_at = t[next].end;
  while (name_at < line.size() && (line[name_at] == ' ' || line[name_at] == '\t')) ++name_at;
  return Parsed{line.substr(name_at), *size, when, is_dir, false};
}

// Hands each row on one line late: libcurl reads listings in ASCII mode, which turns a lone CR
// in a name into a line break, so a row followed by a line that reads as no row had its name
// cut there; it is dropped (it would name another path).
template <class Row>
struct HeldRow {
  Row& row;
  std::optional<Parsed> held{};
  std::string name{};  // the texts its views name, kept past their line
  std::string unique{};

  void take(const Parsed& parsed) {
    pass();
    held = parsed;
    name = parsed.name;
    unique = parsed.unique;
  }
  void unreadable() { held.reset(); }
  void pass() {
    if (!held) return;
    held->name = name;
    held->unique = unique;
    row(*held);
    held.reset();
  }
};

// Each line of a LIST reply that is not empty, read as a row where it reads (the line's text and
// tokens handed along with it).
template <class Line>
void for_each_line(std::string_view listing, system_clock::time_point now, Line on_line) {
  const sys_seconds now_seconds = floor<seconds>(now);
  while (!listing.empty()) {
    const std::size_t lf = listing.find('\n');
    std::string_view raw = listing.substr(0, lf);
    listing = lf == std::string_view::npos ? std::string_view() : listing.substr(lf + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (raw.empty()) continue;
    const std::string line = display_text(raw);
    const std::vector<Token> t = tokens_of(line);
    std::optional<Parsed> parsed = parse_unix(line, t, now_seconds);
    if (!parsed) parsed = parse_dos(line, t);
    if (!on_line(line, t, parsed)) return;
  }
}

// Each row of a LIST reply that names one plain component, in its order.
template <class Row>
void for_each_row(std::string_view listing, system_clock::time_point now, Row row) {
  HeldRow<Row> rows{row};
  for_each_line(listing, now, [&](const std::string&, const std::vector<Token>&, const std::optional<Parsed>& parsed) {
    if (!parsed) rows.unreadable();
    // A name with a line break could not be named in a command: it would fetch another path.
    else if (!is_plain_remote_name(parsed->name) || parsed->name.find_first_of("\r\n") != std::string_view::npos)
      rows.pass();
    else
      rows.take(*parsed);
    return true;
  });
  rows.pass();
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "20240105100000" or "20240105100000.123", UTC; none for a time no calendar has.
std::optional<sys_seconds> mlsd_time(std::string_view text) {
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  if (text.size() != 14 || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int year = *number<int>(text.substr(0, 4));
  const auto day = day_of(year, *number<unsigned>(text.substr(4, 2)), text.substr(6, 2));
  const auto clock = clock_of({*number<int>(text.substr(8, 2)), *number<int>(text.substr(10, 2))}, 0, 23);
  const int second = *number<int>(text.substr(12, 2));
  if (!day || !clock || second > 60) return std::nullopt;
  return *day + *clock + seconds(second);
}

// Each row of an MLSD reply ("type=file;size=12;modify=20240105100000; name") naming one plain
// component; the folder itself and its parent (cdir, pdir) give none.
template <class Row>
void for_each_mlsd_row(std::string_view listing, Row row) {
  HeldRow<Row> rows{row};
  while (!listing.empty()) {
    const std::size_t lf = listing.find('\n');
    std::string_view raw = listing.substr(0, lf);
    listing = lf == std::string_view::npos ? std::string_view() : listing.substr(lf + 1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (raw.empty()) continue;
    const std::size_t space = raw.find(' ');
    // Facts come before the first space, each holding "=".
    if (space == std::string_view::npos || raw.substr(0, space).find('=') == std::string_view::npos) {
      rows.unreadable();
      continue;
    }
    const std::string line = display_text(raw);
    const std::string_view facts = std::string_view(line).substr(0, line.find(' '));
    Parsed parsed{std::string_view(line).substr(line.find(' ') + 1), 0, std::nullopt, false, false, {}};
    std::string type;
    for (std::string_view rest = facts; !rest.empty();) {
      const std::size_t semicolon = rest.find(';');
      const std::string_view fact = rest.substr(0, semicolon);
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      const std::size_t equals = fact.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string key = lower_ascii(fact.substr(0, equals));
      const std::string_view value = fact.substr(equals + 1);
      if (key == "type") type = lower_ascii(value);
      else if (key == "size") parsed.size = number<std::uint64_t>(value).value_or(0);
      else if (key == "modify") parsed.modified = mlsd_time(value);
      else if (key == "unique") parsed.unique = value;
    }
    if (type == "cdir" || type == "pdir" || !is_plain_remote_name(parsed.name)) {
      rows.pass();
      continue;
    }
    parsed.is_dir = type == "dir";
    // proftpd: "OS.unix=slink:/target"; pure-ftpd: "OS.unix=symlink".
    parsed.is_link = type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink");
    rows.take(parsed);
  }
  rows.pass();
}

RemoteEntry entry_of(const Parsed& parsed) {
  std::optional<std::int64_t> modified;
  if (parsed.modified) modified = filetime_of(*parsed.modified);
  return {std::string(parsed.name), parsed.size, modified, parsed.is_dir, parsed.is_link, std::string(parsed.unique)};
}

}  // namespace

std::vector<RemoteEntry> ftp_mlsd_entries(std::string_view listing) {
  std::vector<RemoteEntry> out;
  for_each_mlsd_row(listing, [&](const Parsed& parsed) { out.push_back(entry_of(parsed)); });
  return out;
}

std::vector<RemoteEntry> ftp_list_entries(std::string_view listing, system_clock::time_point now) {
  std::vector<RemoteEntry> out;
  for_each_row(listing, now, [&](const Parsed& parsed) { out.push_back(entry_of(parsed)); });
  return out;
}

std::optional<std::string> ftp_unread_listing(std::string_view listing) {
  std::optional<std::string> first;
  bool read = false;
  for_each_line(listing, system_clock::now(),
                [&](const std::string& line, const std::vector<Token>& t, const std::optional<Parsed>& parsed) {
                  read = parsed.has_value();
                  const bool total = t.size() == 2 && t[0].text == "total" && number<std::uint64_t>(t[1].text);
                  if (!total && !first) first = line;
                  return !read;
                });
  if (read) return std::nullopt;
  return first;
}

std::vector<std::string> ftp_link_names(std::string_view listing) {
  std::vector<std::string> names;
  for_each_row(listing, system_clock::now(), [&](const Parsed& parsed) {
    if (parsed.is_link) names.emplace_back(parsed.name);
  });
  return names;
}

}  // namespace bl
