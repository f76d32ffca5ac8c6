#include "remote/webdav/webdav.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/utf8.h"

#include <expat.h>
#include <fmt/format.h>

#include <charconv>

namespace bl {
namespace {

// Separates a namespace URI from the local name in expat's element names; URIs hold no newline.
constexpr char kNamespaceSeparator = '\n';

enum class Element : std::uint8_t {
  Other,
  Response,
  Href,
  Status,
  Propstat,
  Prop,
  ResourceType,
  Collection,
  ContentLength,
  LastModified,
};

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Element classify(std::string_view name) {
  const std::size_t cut = name.rfind(kNamespaceSeparator);
  if (cut != std::string_view::npos && name.substr(0, cut) != "DAV:") return Element::Other;
  const std::string_view local = cut == std::string_view::npos ? name : name.substr(cut + 1);
  static constexpr std::pair<std::string_view, Element> kNames[] = {
      {"response", Element::Response},         {"href", Element::Href},
      {"status", Element::Status},             {"propstat", Element::Propstat},
      {"prop", Element::Prop},                 {"resourcetype", Element::ResourceType},
      {"collection", Element::Collection},     {"getcontentlength", Element::ContentLength},
      {"getlastmodified", Element::LastModified},
  };
  for (const auto& [text, element] : kNames)
    if (equal_ascii_nocase(local, text)) return element;
  return Element::Other;
}

// Digits only, after an optional "+"; nothing on overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The code of "HTTP/1.1 200 OK".
std::optional<int> status_code(std::string_view line) {
  line = trim_ascii(line);
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view rest = trim_ascii(line.substr(space + 1));
  if (rest.size() < 3) return std::nullopt;
  const auto code = read_unsigned(rest.substr(0, 3));
  if (!code) return std::nullopt;
  return static_cast<int>(*code);
}

bool is_success(std::string_view status_line) {
  const auto code = status_code(status_line);
  return code && *code >= 200 && *code <= 299;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// An absolute URI ("https://host:port/dav/x") reduced to its path; other hrefs unchanged.
std::string_view href_path(std::string_view href) {
  const std::size_t marker = href.find("://");
  if (marker == std::string_view::npos || marker == 0) return href;
  for (std::size_t i = 0; i < marker; ++i) {
    const char c = href[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return href;
  }
  const std::size_t slash = href.find('/', marker + 3);
  return slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// The server path an href names: scheme and authority dropped, percent-decoded to the bytes
// the server holds (so a later request encodes them back to the same resource).
std::string decoded_href(std::string_view href) { return percent_decode(href_path(href)); }

struct PropstatState {
  std::string status;
  std::string length;
  std::string modified;
  bool collection = false;
};

struct ResponseState {
  std::vector<std::string> hrefs;
  std::string status;
  std::optional<std::uint64_t> size;
  std::string modified;
  bool collection = false;
  bool overlong = false;  // a text passed kMultistatusTextLimit: the response is dropped
};

}  // namespace

struct MultistatusReader::State {
  State(std::string requested, std::string server_label)
      : requested_path(std::move(requested)), server(std::move(server_label)) {}
  ~State() {
    if (parser) XML_ParserFree(parser);
  }

  std::string requested_path;
  std::string server;
  XML_Parser parser = nullptr;
  bool fed = false;
  std::uint64_t fed_bytes = 0;
  std::optional<std::string> error;
  std::vector<Element> open;  // the elements enclosing the reader's position
  std::optional<ResponseState> response;
  std::optional<PropstatState> propstat;
  std::string* capture = nullptr;  // the text the current element's characters go to
  std::size_t items = 0;
  Multistatus result;

  void characters(std::string_view text) {
    if (!capture) return;
    if (capture->size() + text.size() > kMultistatusTextLimit) {
      if (response) response->overlong = true;
      capture = nullptr;
      return;
    }
    capture->append(text);
  }

  Element parent(std::size_t up = 1) const { return open.size() > up ? open[open.size() - 1 - up] : Element::Other; }

  // Ends the parse from inside a handler; expat's own error is then only its "aborted".
  void stop(std::string why) {
    error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  void start(const char* name) {
    if (open.size() >= kMultistatusDepthLimit) {
      // Expat keeps every open element: a reply that never closes one would take all memory.
      return stop(listing_limit_error(
          server, fmt::format(fmt::runtime(tr("{} nested elements", "{} elements imbriques")),
                              grouped_count(kMultistatusDepthLimit))));
    }
    const Element element = classify(name);
    open.push_back(element);
    capture = nullptr;
    const bool in_prop = propstat && parent() == Element::Prop;
    switch (element) {
      case Element::Response:
        ++items;
        response.emplace();
        propstat.reset();
        break;
      case Element::Href:
        if (response && parent() == Element::Response) {
          ++items;
          capture = &response->hrefs.emplace_back();
        }
        break;
      case Element::Status:
        if (response && parent() == Element::Response) capture = &response->status;
        if (propstat && parent() == Element::Propstat) capture = &propstat->status;
        break;
      case Element::Propstat:
        if (response && parent() == Element::Response) propstat.emplace();
        break;
      case Element::ContentLength:
        if (in_prop) capture = &propstat->length;
        break;
      case Element::LastModified:
        if (in_prop) capture = &propstat->modified;
        break;
      case Element::Collection:
        if (propstat && parent() == Element::ResourceType && parent(2) == Element::Prop) propstat->collection = true;
        break;
      default:
        break;
    }
  }

  void end() {
    const Element element = open.empty() ? Element::Other : open.back();
    if (!open.empty()) open.pop_back();
    capture = nullptr;
    if (element == Element::Propstat && propstat && parent(0) == Element::Response) {
      if (is_success(propstat->status)) {
        if (const auto size = read_unsigned(trim_ascii(propstat->length))) response->size = size;
        if (response->modified.size() + propstat->modified.size() > kMultistatusTextLimit) response->overlong = true;
        else response->modified += propstat->modified;
        response->collection = response->collection || propstat->collection;
      }
      propstat.reset();
    }
    if (element == Element::Response && response) {
      finish_response(*response);
      response.reset();
    }
  }

  void finish_response(const ResponseState& r) {
    if (r.hrefs.empty() || r.overlong) return;
    if (!r.status.empty() && !is_success(r.status)) {
      std::string_view reason = trim_ascii(r.status);
      reason = trim_ascii(reason.substr(std::min(reason.size(), reason.find(' '))));
      for (const std::string& href : r.hrefs)
        result.failed.push_back(fmt::format("{} ({})", display_text(decoded_href(href)), reason));
      return;
    }
    const std::string_view href = without_trailing_slashes(href_path(r.hrefs.front()));
    if (without_trailing_slashes(percent_decode(href)) == without_trailing_slashes(requested_path)) return;
    // The last segment is cut before decoding, so an encoded "/" stays inside the name (and drops it).
    const std::size_t slash = href.rfind('/');
    std::string name = percent_decode(slash == std::string_view::npos ? href : href.substr(slash + 1));
    if (!is_plain_remote_name(name)) return;
    result.entries.push_back(RemoteEntry{
        .name = std::move(name),
        .size = r.size.value_or(0),
        .modified = parse_http_date(r.modified),
        .is_dir = r.collection,
    });
  }

  Status parse(const char* bytes, int length, bool last) {
    if (error) return fail(*error);
    fed_bytes += static_cast<std::uint64_t>(length);
    if (XML_Parse(parser, bytes, length, last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) {
      // Expat reads an unfinished token again with every block: one without end (a comment, an
      // attribute value) would cost a core for ever, so it may not grow past its cap.
      const XML_Index read = XML_GetCurrentByteIndex(parser);
      if (read >= 0 && fed_bytes - static_cast<std::uint64_t>(read) > kMultistatusTokenLimit) {
        error = listing_limit_error(server, fmt::format(fmt::runtime(tr("{} in one XML token", "{} dans un seul jeton XML")),
                                                        format_size(kMultistatusTokenLimit)));
        return fail(*error);
      }
      return {};
    }
    if (error) return fail(*error);
    error = fmt::format("XML error at line {}, column {}: {}", XML_GetCurrentLineNumber(parser),
                        XML_GetCurrentColumnNumber(parser), XML_ErrorString(XML_GetErrorCode(parser)));
    return fail(*error);
  }
};

MultistatusReader::MultistatusReader(std::string requested_path, std::string server)
    : state_(std::make_unique<State>(std::move(requested_path), std::move(server))) {
  State& s = *state_;
  s.parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  XML_SetUserData(s.parser, &s);
  // An entity the reply does not define (&nbsp; from an HTML habit) is dropped rather than
  // failing the listing: a foreign DTD makes it a skipped entity. Nothing external is ever read
  // (no external entity handler, parameter entities never parsed).
  XML_UseForeignDTD(s.parser, XML_TRUE);
  XML_SetSkippedEntityHandler(s.parser, [](void*, const XML_Char*, int) {});
  XML_SetElementHandler(
      s.parser, [](void* data, const XML_Char* name, const XML_Char**) { static_cast<State*>(data)->start(name); },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->end(); });
  XML_SetCharacterDataHandler(s.parser, [](void* data, const XML_Char* text, int length) {
    static_cast<State*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  });
}

MultistatusReader::~MultistatusReader() = default;

Status MultistatusReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t step = std::min<std::size_t>(bytes.size(), 1u << 30);
    state_->fed = true;
    if (Status parsed = state_->parse(bytes.data(), static_cast<int>(step), false); !parsed) return parsed;
    bytes.remove_prefix(step);
  }
  return state_->error ? fail(*state_->error) : Status{};
}

Result<Multistatus> MultistatusReader::finish() {
  if (!state_->fed && !state_->error) return Multistatus{};
  if (Status parsed = state_->parse(nullptr, 0, true); !parsed) return std::unexpected(parsed.error());
  return std::move(state_->result);
}

std::size_t MultistatusReader::items() const { return state_->items; }

}  // namespace bl
