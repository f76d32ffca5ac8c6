// config.json text: strict reader and exact pretty writer over a table of fields per record.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_set>

#include "config/config.h"
#include "core/utf8.h"

namespace bl {

namespace {

using Json = nlohmann::ordered_json;

// open() compares before it pushes, so 127 nested arrays and objects pass and the 128th is
// refused.
constexpr std::size_t MAX_DEPTH = 127;

// --- strict parsing ---

// Checks what the library accepts but the format refuses: nesting depth and repeated keys.
class StrictChecker final : public nlohmann::json_sax<Json> {
 public:
  // Filled just before a callback returns false. That false stops sax_parse, and parse_strict then
  // returns this text as the reason.
  std::string error;

  // Scalars have nothing to check here: returning true lets the parse go on, and the values
  // themselves are read later from the tree parse_strict builds.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Names are compared within the innermost open object only: {"a":1,"b":{"a":2}} passes,
  // {"a":1,"a":2} is refused. A key can only come after start_object, so keys_ is not empty here.
  bool key(string_t& name) override {
    if (keys_.back().insert(name).second) return true;
    error = "key \"" + name + "\" occurs twice";
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  // Arrays get a set too, which stays empty, so that the size of this vector is the nesting depth
  // open() tests.
  std::vector<std::unordered_set<std::string>> keys_;  // one set per open array or object

  bool open() {
    if (keys_.size() == MAX_DEPTH) {
      error = "nested deeper than 127 levels";
      return false;
    }
    keys_.emplace_back();
    return true;
  }
  bool close() {
    keys_.pop_back();
    return true;
  }
};

// Reads the text twice: once through StrictChecker for the refusals, then again to build the tree
// that read_value walks.
Result<Json> parse_strict(std::string_view text) {
  // The library skips a byte-order mark; the format does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // The library takes a NUL byte for the end of the text, and would drop what follows it.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte");
  // The check has to come before the tree is built: an object in the tree holds one member per
  // name, so a repeated key could no longer be seen there.
  StrictChecker checker;
  if (!Json::sax_parse(text.begin(), text.end(), &checker)) return fail(checker.error);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

// --- enumerations ---

constexpr std::array<std::string_view, 2> THEME_NAMES{"Dark", "Light"};
// In each of these tables the position of a name is the number of its enumerator in config.h: "En"
// at index 1 is Language::En. A new enumerator needs its name at the same position, and a
// reordering would change what existing files mean.
constexpr std::array<std::string_view, 2> LANGUAGE_NAMES{"Fr", "En"};
constexpr std::array<std::string_view, 3> VIEW_MODE_NAMES{"List", "Icons", "LargeIcons"};
constexpr std::array<std::string_view, 2> SIDE_NAMES{"Left", "Right"};
constexpr std::array<std::string_view, 4> SORT_COLUMN_NAMES{"Name", "Extension", "Size", "Modified"};
constexpr std::array<std::string_view, 2> SORT_ORDER_NAMES{"Asc", "Desc"};
constexpr std::array<std::string_view, 3> PROTOCOL_NAMES{"Ftp", "Sftp", "WebDav"};

// The argument serves only to pick the overload; its value is ignored. Adding an overload here is
// what makes an enumeration readable and writable, through NamedEnum.
std::span<const std::string_view> enum_names(Theme) { return THEME_NAMES; }
std::span<const std::string_view> enum_names(Language) { return LANGUAGE_NAMES; }
std::span<const std::string_view> enum_names(ViewMode) { return VIEW_MODE_NAMES; }
std::span<const std::string_view> enum_names(Side) { return SIDE_NAMES; }
std::span<const std::string_view> enum_names(SortColumn) { return SORT_COLUMN_NAMES; }
std::span<const std::string_view> enum_names(SortOrder) { return SORT_ORDER_NAMES; }
std::span<const std::string_view> enum_names(RemoteProtocol) { return PROTOCOL_NAMES; }

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) { enum_names(e); };

// --- reading values ---

// Rounds to nearest like a hardware narrowing, without the undefined cast past the range.
float narrow(double value) {
  // The largest float is 2^128 - 2^104, so adding 2^103 lands exactly on the midpoint to 2^128,
  // and a double holds both numbers exactly.
  constexpr double max = std::numeric_limits<float>::max();
  constexpr double overflow = max + 0x1p103;  // halfway between the largest float and 2^128
  // From the midpoint up the result is an infinity with the sign kept: 1e39 in the file is
  // accepted and becomes infinite, which the writer later replaces by the field's default.
  if (std::fabs(value) >= overflow) return static_cast<float>(std::copysign(HUGE_VAL, value));
  // Between the largest float and the midpoint, the nearest float is the largest one.
  if (std::fabs(value) > max) return static_cast<float>(std::copysign(max, value));
  return static_cast<float>(value);
}

Status read_value(const Json& v, bool& out) {
  if (!v.is_boolean()) return fail("expected true or false");
  out = v.get<bool>();
  return {};
}

// The unsigned test comes first because is_number_integer also holds for unsigned numbers: 2^63
// read as a signed 64-bit value would turn negative.
Status read_value(const Json& v, float& out) {
  if (v.is_number_unsigned()) out = static_cast<float>(v.get<std::uint64_t>());
  else if (v.is_number_integer()) out = static_cast<float>(v.get<std::int64_t>());
  else if (v.is_number_float()) out = narrow(v.get<double>());
  else return fail("expected a number");
  return {};
}

// An index: an integer without sign, fraction or exponent ("-0" is signed too).
Status read_value(const Json& v, std::uint64_t& out) {
  if (!v.is_number_unsigned()) return fail("expected an integer of 0 or more");
  out = v.get<std::uint64_t>();
  return {};
}

// The range is tested on the full 64-bit value, before the cast: 65536 cast to 16 bits would
// become port 0.
Status read_value(const Json& v, std::uint16_t& out) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 65535) return fail("expected a port from 0 to 65535");
  out = static_cast<std::uint16_t>(v.get<std::uint64_t>());
  return {};
}

Status read_value(const Json& v, std::string& out) {
  if (!v.is_string()) return fail("expected a string");
  out = v.get_ref<const std::string&>();
  return {};
}

// If the second number is bad the first has already been stored. That does no harm, as a failure
// anywhere makes config_from_json drop the whole configuration.
Status read_value(const Json& v, std::array<float, 2>& out) {
  if (!v.is_array() || v.size() != 2) return fail("expected two numbers");
  for (std::size_t i = 0; i < 2; ++i)
    if (auto ok = read_value(v[i], out[i]); !ok) return ok;
  return {};
}

// A value name, or an object holding only that name with null.
template <NamedEnum E>
Status read_value(const Json& v, E& out) {
  // Points into `v`, which outlives the search, so no copy is made. Both "Dark" and {"Dark": null}
  // end up with the same name here.
  const std::string* name = nullptr;
  if (v.is_string()) name = &v.get_ref<const std::string&>();
  else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) name = &v.begin().key();
  if (name != nullptr) {
    const auto names = enum_names(E{});
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *name) {
        // The index is the enumerator's number: "Size" is at 2 in its table and gives
        // SortColumn::Size. The comparison is exact, so "size" is refused.
        out = static_cast<E>(i);
        return {};
      }
  }
  return fail("expected one of the value names");
}

// Records: each has a Record<R> with its table of fields, in file order.
template <class R>
struct Record;
// The general Record is declared but never defined, so this holds only for types with a
// specialization below and keeps the record overloads away from every other type.
template <class R>
concept IsRecord = requires { Record<R>::fields(); };

// The optional and vector readers call whichever overload fits their element, down to the record
// reader defined much further below. It must be declared before their bodies for them to find it.
template <class T>
Status read_value(const Json& v, std::optional<T>& out);
template <class T>
Status read_value(const Json& v, std::vector<T>& out);
template <IsRecord R>
Status read_value(const Json& v, R& out);

template <class T>
Status read_value(const Json& v, std::optional<T>& out) {
  // A null empties the optional, which is how a free session slot is stored.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Read into a fresh value first, so `out` keeps what it held when the reading fails.
  T inner{};
  if (auto ok = read_value(v, inner); !ok) return ok;
  out = std::move(inner);
  return {};
}

template <class T>
Status read_value(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return fail("expected an array");
  // The list given replaces whatever the field held before, defaults included; it is not added to
  // it.
  out.clear();
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    // Each level puts its position in front of the message, so a number as the second favourite
    // gives "favorites: [1] expected a string".
    if (auto ok = read_value(v[i], item); !ok) return fail("[" + std::to_string(i) + "] " + ok.error());
    out.push_back(std::move(item));
  }
  return {};
}

// --- writing values ---

Result<Json> to_json(bool v) { return Json(v); }
// Widening to double is exact, and pretty() narrows back to the same float before it chooses the
// digits.
Result<Json> to_json(float v) { return Json(static_cast<double>(v)); }
Result<Json> to_json(std::uint64_t v) { return Json(v); }
Result<Json> to_json(std::uint16_t v) { return Json(static_cast<std::uint64_t>(v)); }
// This check must stand here because string_text copies bytes above 0x7F unchanged and would put
// broken text into the file.
Result<Json> to_json(const std::string& v) {
  if (!valid_utf8(v)) return fail("text is not valid UTF-8");
  return Json(v);
}
Result<Json> to_json(const std::array<float, 2>& v) { return Json::array({v[0], v[1]}); }

template <NamedEnum E>
Result<Json> to_json(E v) {
  const auto names = enum_names(E{});
  const auto index = static_cast<std::size_t>(v);
  // A number outside the table, possible after a cast, fails the writing instead of reading past
  // the names.
  if (index >= names.size()) return fail("no such value");
  return Json(std::string(names[index]));
}

template <class T>
Result<Json> to_json(const std::optional<T>& v);
template <class T>
Result<Json> to_json(const std::vector<T>& v);
template <IsRecord R>
Result<Json> to_json(const R& v);

template <class T>
Result<Json> to_json(const std::optional<T>& v) {
  // None is written as null rather than left out, so the slots after a free one keep their
  // positions when read back.
  if (!v) return Json(nullptr);
  return to_json(*v);
}

template <class T>
Result<Json> to_json(const std::vector<T>& v) {
  // Made an array explicitly: a default Json is null, and an empty list would then be written as
  // null, which the vector reader refuses.
  Json out = Json::array();
  for (const auto& item : v) {
    auto json = to_json(item);
    if (!json) return json;
    out.push_back(std::move(*json));
  }
  return out;
}

// A float that is not finite is written as the field's default: the reader refuses null.
template <class T>
const T& finite_or(const T& value, const T&) {
  return value;
}
// This overload and the next are not templates, so they win over the general one above for these
// two types; other values pass through unchanged.
float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }
std::array<float, 2> finite_or(const std::array<float, 2>& value, const std::array<float, 2>& fallback) {
  // Each side falls back on its own: an infinite width with a height of 600 is written as 1440 and
  // 600.
  return {finite_or(value[0], fallback[0]), finite_or(value[1], fallback[1])};
}

// --- records ---

template <class R>
struct Field {
  // One row of a record's table. Plain function pointers hide the member's type, so one loop can
  // handle all fields of a record: `read` and `write` serve the JSON text, `same` and `take` serve
  // merged_config.
  std::string_view key;
  Status (*read)(const Json&, R&);
  Result<Json> (*write)(const R&);
  bool (*same)(const R&, const R&);
  void (*take)(R& to, const R& from);
};

template <class R, auto Member>
Status read_member(const Json& v, R& record) {
  return read_value(v, record.*Member);
}

template <class R, auto Member>
Result<Json> write_member(const R& record) {
  // A default-made record, built once per field, supplies the fallback, so a scale that is not a
  // number is written as 1.0.
  static const R defaults{};
  return to_json(finite_or(record.*Member, defaults.*Member));
}

template <class R, auto Member>
bool same_member(const R& a, const R& b) {
  return a.*Member == b.*Member;
}

template <class R, auto Member>
void take_member(R& to, const R& from) {
  to.*Member = from.*Member;
}

// The member is a template argument, so each field gets its own set of functions with nothing to
// capture, and the tables can be constexpr.
template <class R, auto Member>
constexpr Field<R> field(std::string_view key) {
  return {key, &read_member<R, Member>, &write_member<R, Member>, &same_member<R, Member>, &take_member<R, Member>};
}

template <>
struct Record<TabSnapshot> {
  using R = TabSnapshot;
  // The order here is both the order of the written keys and the meaning of positions in the array
  // form: ["/tmp", "Size"] sets path and sort_column and leaves the other two at their defaults. A
  // new field therefore goes at the end.
  static constexpr std::array FIELDS{
      field<R, &R::path>("path"),
      field<R, &R::sort_column>("sort_column"),
      field<R, &R::sort_order>("sort_order"),
      field<R, &R::pinned>("pinned"),
  };
  static const auto& fields() { return FIELDS; }
};

template <>
struct Record<PaneSnapshot> {
  using R = PaneSnapshot;
  static constexpr std::array FIELDS{
      field<R, &R::tabs>("tabs"),
      field<R, &R::active>("active"),
  };
  static const auto& fields() { return FIELDS; }
};

template <>
struct Record<TabSession> {
  using R = TabSession;
  static constexpr std::array FIELDS{
      field<R, &R::name>("name"),           field<R, &R::left>("left"),
      field<R, &R::right>("right"),         field<R, &R::active_side>("active_side"),
      field<R, &R::view_mode>("view_mode"), field<R, &R::saved_at>("saved_at"),
  };
  static const auto& fields() { return FIELDS; }
};

template <>
struct Record<RemoteFavorite> {
  using R = RemoteFavorite;
  static constexpr std::array FIELDS{
      field<R, &R::label>("label"),
      field<R, &R::protocol>("protocol"),
      field<R, &R::host>("host"),
      field<R, &R::port>("port"),
      field<R, &R::username>("username"),
      field<R, &R::root_path>("root_path"),
      field<R, &R::insecure_http>("insecure_http"),
      field<R, &R::password_protected>("password_protected"),
  };
  static const auto& fields() { return FIELDS; }
};

template <>
struct Record<AppConfig> {
  using R = AppConfig;
  // merged_config picks out "sessions", "favorites" and "remote_favorites" by these key texts. A
  // key renamed only here would have its whole list taken from one window, without the item by
  // item merge.
  static constexpr std::array FIELDS{
      field<R, &R::theme>("theme"),
      field<R, &R::favorites>("favorites"),
      field<R, &R::left_path>("left_path"),
      field<R, &R::right_path>("right_path"),
      field<R, &R::show_hidden>("show_hidden"),
      field<R, &R::window_size>("window_size"),
      field<R, &R::font_size>("font_size"),
      field<R, &R::remote_favorites>("remote_favorites"),
      field<R, &R::view_mode>("view_mode"),
      field<R, &R::verify_after_copy>("verify_after_copy"),
      field<R, &R::sessions>("sessions"),
      field<R, &R::active_session>("active_session"),
      field<R, &R::lang>("lang"),
      field<R, &R::hide_about_on_startup>("hide_about_on_startup"),
      field<R, &R::scale>("scale"),
  };
  static const auto& fields() { return FIELDS; }
};

// An object with its members in any order (unknown keys skipped), or an array of the
// field values in order that may end early. Fields not given keep the record's defaults: a
// file written before a field existed keeps all the others.
template <IsRecord R>
Status read_value(const Json& v, R& out) {
  const auto& fields = Record<R>::fields();
  // Reads straight into `out`, so a field that is not given keeps what the caller put there, such
  // as the home folder in left_path. The key is put in front of any error.
  const auto read_field = [&](std::size_t i, const Json& value) -> Status {
    if (auto ok = fields[i].read(value, out); !ok) return fail(std::string(fields[i].key) + ": " + ok.error());
    return {};
  };
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].key == key) {
          if (auto ok = read_field(i, value); !ok) return ok;
          break;
        }
    }
  } else if (v.is_array()) {
    // The table has no entry for a surplus value, so it must be refused before the loop uses the
    // index.
    if (v.size() > fields.size()) return fail("more values than fields");
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto ok = read_field(i, v[i]); !ok) return ok;
  } else {
    return fail("expected an object");
  }
  return {};
}

template <IsRecord R>
Result<Json> to_json(const R& v) {
  // Json is the ordered variant, so members stay in the order they are added, which is the order
  // of the table.
  Json out = Json::object();
  for (const auto& f : Record<R>::fields()) {
    auto json = f.write(v);
    if (!json) return fail(std::string(f.key) + ": " + json.error());
    out[std::string(f.key)] = std::move(*json);
  }
  return out;
}

// --- the exact text ---

// Shortest digits that read back as the same float, laid out with ".0" on whole values
// and an exponent from 1e13 up and below 1e-6.
std::string float_text(float value) {
  // to_chars would give "inf" or "nan", which have no exponent for the code below to split off.
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  // Without a precision to_chars gives the shortest digits that read back the same: 1440 becomes
  // "1.44e+03", from which follow the digits "144" and the exponent 3.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  std::string out;
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  // A single digit has no point: in "2e+00" the `e` is at 1, and e - 2 would wrap around and pull
  // the exponent into the digits.
  if (e > 1) digits += sci.substr(2, e - 2);
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The bounds are those of plain notation: 0.000001 has exponent -6 and stays plain, 0.0000001
  // becomes "1e-7", and 1e13 becomes "1e+13".
  if (value != 0.0f && (exponent >= 13 || exponent < -6)) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  } else if (exponent < 0) {
    // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digit.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    // All digits lie before the point, and zeros fill up the rest: "144" with exponent 3 needs
    // four places and gives "1440.0"; zero gives "0.0".
    out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
  } else {
    // The point falls inside the digits: 1.25 has "125" and exponent 0, so one digit goes before
    // it.
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

// Escapes the quote, the backslash and control characters below 0x20; all else, UTF-8 sequences
// included, is copied byte by byte.
void string_text(const std::string& text, std::string& out) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    // char may be signed, and the bytes of accented letters would then be negative and pass the
    // test below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          // The two hex digits are the halves of the byte: 0x1F gives 1 and f.
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Appends `v` to `out`, calling itself for nested values; `depth` counts the containers around it,
// at two spaces each. The caller has already written the indentation of the first line.
void pretty(const Json& v, std::size_t depth, std::string& out) {
  const auto container = [&](char open, char close, auto&& each) {
    // An empty list or object stays on one line as [] or {}, with no line break inside.
    if (v.empty()) {
      out += open;
      out += close;
      return;
    }
    out += open;
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      // The comma is written before every element but the first, so none is left after the last.
      out += first ? "\n" : ",\n";
      first = false;
      out.append(2 * (depth + 1), ' ');
      each(it);
    }
    out += '\n';
    out.append(2 * depth, ' ');
    out += close;
  };
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    // The double came from a float, so narrowing it loses nothing and 0.1 is written as "0.1", not
    // with the long digits of its double value.
    case Json::value_t::number_float: out += float_text(static_cast<float>(v.get<double>())); break;
    case Json::value_t::string: string_text(v.get_ref<const std::string&>(), out); break;
    case Json::value_t::array: container('[', ']', [&](auto it) { pretty(*it, depth + 1, out); }); break;
    case Json::value_t::object:
      container('{', '}', [&](auto it) {
        string_text(it.key(), out);
        out += ": ";
        pretty(it.value(), depth + 1, out);
      });
      break;
    default: out += "null"; break;  // binary and discarded values are never built here
  }
}

}  // namespace

// Puts the home folder into both paths before reading, so only a missing key leaves it there; a
// left_path given as empty text stays empty. The number of session slots is left as the file has
// it.
Result<AppConfig> config_from_json(std::string_view text, const std::string& home) {
  auto json = parse_strict(text);
  if (!json) return fail(json.error());
  AppConfig config;
  config.left_path = home;
  config.right_path = home;
  if (auto ok = read_value(*json, config); !ok) return fail(ok.error());
  // A tab stored without its folder opens the home folder, as a pane does.
  for (auto& slot : config.sessions)
    if (slot)
      for (PaneSnapshot* pane : {&slot->left, &slot->right})
        for (TabSnapshot& tab : pane->tabs)
          if (tab.path.empty()) tab.path = home;
  return config;
}

namespace {

// `disk` with the items this run added since `base` and without those it removed; each one
// added goes after the item it follows here, so that an edited item keeps its place.
template <class T>
void merge_items(std::vector<T>& disk, const std::vector<T>& base, const std::vector<T>& mine) {
  // Items are compared whole, so a favourite with one edited field counts as the old one removed
  // and a new one added.
  const auto holds = [](const std::vector<T>& list, const T& item) { return std::ranges::find(list, item) != list.end(); };
  // With base [A, B], mine [A, C] and disk [A, B, D], this drops B. The loop then puts C after A,
  // which gives [A, C, D].
  std::erase_if(disk, [&](const T& item) { return holds(base, item) && !holds(mine, item); });
  for (std::size_t i = 0; i < mine.size(); ++i) {
    // An item already in `base` is not new: if `disk` lacks it, another window removed it and it
    // must not come back. One already in `disk` was added there too and would be doubled.
    if (holds(base, mine[i]) || holds(disk, mine[i])) continue;
    // Stays at the front when none of the items before this one is in `disk`.
    auto at = disk.begin();
    // Walks back from i - 1 to 0 to the nearest neighbour still in `disk`. The test comes before
    // the decrement, so i = 0 skips the loop and the unsigned index is not used after wrapping.
    for (std::size_t before = i; before-- > 0;)
      if (const auto found = std::ranges::find(disk, mine[before]); found != disk.end()) {
        at = found + 1;
        break;
      }
    // An inserted item can be the neighbour of the next one, so several added in a row keep their
    // order. The position is searched anew each time, as inserting invalidates iterators.
    disk.insert(at, mine[i]);
  }
}

}  // namespace

MergedConfig merged_config(AppConfig disk, const AppConfig& base, const AppConfig& mine) {
  MergedConfig out;
  // A setting is written over `disk` only if this run changed it since `base`. When both windows
  // changed the same one, the value from `mine` wins; otherwise the one on disk stays.
  for (const Field<AppConfig>& f : Record<AppConfig>::fields())
    if (f.key != "sessions" && f.key != "favorites" && f.key != "remote_favorites" && !f.same(base, mine))
      f.take(disk, mine);
  // Lists of the user's own items: a whole list taken from one window would drop what another added.
  if (disk.favorites == base.favorites) disk.favorites = mine.favorites;
  else merge_items(disk.favorites, base.favorites, mine.favorites);
  // With no change on disk the whole list is taken, which also carries over a new order;
  // merge_items sees only items added and removed.
  if (disk.remote_favorites == base.remote_favorites) disk.remote_favorites = mine.remote_favorites;
  else merge_items(disk.remote_favorites, base.remote_favorites, mine.remote_favorites);
  // Slot by slot: a session another window saved stays unless this one changed that slot, and a
  // slot another window changed since keeps that window's session, whatever this one did there.
  const auto slot = [](const AppConfig& config, std::size_t i) {
    // A slot past the end counts as free, since `base` and `mine` are not padded here.
    return i < config.sessions.size() ? config.sessions[i] : std::nullopt;
  };
  // Padded first, so that the loop can index disk.sessions directly for all nine slots.
  fit_session_slots(disk);
  for (std::size_t i = 0; i < SESSION_SLOTS; ++i) {
    // Nothing to do when this run left the slot alone, or when the disk already holds the same
    // session.
    if (slot(base, i) == slot(mine, i) || disk.sessions[i] == slot(mine, i)) continue;
    // An untouched slot on disk takes this run's state, a deletion included. Otherwise the disk
    // wins: base free, S here and T on disk keeps T and lists the slot in `taken`. A deletion here
    // that meets a changed slot is dropped without being listed.
    if (disk.sessions[i] == slot(base, i)) disk.sessions[i] = slot(mine, i);
    else if (slot(mine, i)) out.taken.push_back(i);
  }
  out.config = std::move(disk);
  return out;
}

// Gives no text at all when a single value fails. The error names the fields on the way but not
// the list position, as in "sessions: name: text is not valid UTF-8". The text ends at the closing
// brace, with no line break after it.
Result<std::string> config_to_json(const AppConfig& config) {
  auto json = to_json(config);
  if (!json) return fail(json.error());
  std::string out;
  pretty(*json, 0, out);
  return out;
}

}  // namespace bl
