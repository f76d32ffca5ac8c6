#include "remote/webdav/webdav.h"

#include "core/format.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/utf8.h"

#include <curl/curl.h>
#include <expat.h>
#include <fmt/format.h>

#include <charconv>

namespace bl {
namespace {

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

// `local`: a name of the DAV: namespace without its prefix.
Element classify(std::string_view local) {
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

// A "%2F" (or "%2f") in `text`.
bool holds_encoded_slash(std::string_view text) {
  for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1))
    if (equal_ascii_nocase(text.substr(at + 1, 2), "2f")) return true;
  return false;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// The bytes an href names: each %XX decoded, and a "%" not followed by two hex digits standing
// for itself, as servers write a raw one ("/dav/100%.txt" names "100%.txt").
std::string href_decode(std::string_view text) {
  int size = 0;
  char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &size);
  if (decoded == nullptr) return std::string(text);
  std::string out(decoded, static_cast<std::size_t>(size));
  curl_free(decoded);
  return out;
}

// An href as a failed member is named: its path decoded.
std::string shown_href(std::string_view href) { return display_text(href_decode(href_path(href))); }

// A prefix bound by an xmlns attribute ("" the default namespace) of the element at `depth`.
struct Binding {
  std::string prefix;
  bool dav = false;
  std::size_t depth = 0;
};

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
  std::vector<Binding> bindings;  // the prefixes in scope, innermost last
  std::optional<ResponseState> response;
  std::optional<PropstatState> propstat;
  std::string* capture = nullptr;  // the text the current element's characters go to
  std::size_t items = 0;
  Multistatus result;

  static void on_characters(void* data, const XML_Char* text, int length) {
    static_cast<State*>(data)->characters(std::string_view(text, static_cast<std::size_t>(length)));
  }

  // Characters are reported only while a text is kept: the rest (the white space of an
  // indented reply) expat passes over without a call.
  void capture_into(std::string* text) {
    if ((capture == nullptr) != (text == nullptr)) XML_SetCharacterDataHandler(parser, text ? on_characters : nullptr);
    capture = text;
  }

  void characters(std::string_view text) {
    if (!capture) return;
    if (capture->size() + text.size() > kMultistatusTextLimit) {
      if (response) response->overlong = true;
      capture_into(nullptr);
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

  // Expat's namespace processing would spell out "DAV:" before every name of a reply that holds
  // a hundred thousand; the reader resolves prefixes itself from the xmlns attributes in scope,
  // where a server may bind several to DAV: and on any element (Apache: on each response).
  // False once the reply has bound more than kMultistatusPrefixLimit, each of which every later
  // name would be looked up in.
  bool bind_prefixes(const XML_Char** attributes) {
    for (const XML_Char** a = attributes; *a; a += 2) {
      const std::string_view name = a[0];
      if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
      if (bindings.size() >= kMultistatusPrefixLimit) {
        stop(listing_limit_error(server, fmt::format(fmt::runtime(tr("{} namespace prefixes", "{} prefixes d'espace de noms")),
                                                     kMultistatusPrefixLimit)));
        return false;
      }
      const std::string_view uri = a[1];
      const bool is_default = name.size() == 5;
      // xmlns="" takes the default back to no namespace, which counts as DAV:'s.
      bindings.push_back({.prefix = std::string(name.substr(is_default ? 5 : 6)),
                          .dav = uri == "DAV:" || (is_default && uri.empty()),
                          .depth = open.size()});
    }
    return true;
  }

  // A name of the DAV: namespace (or of none: no prefix and no default namespace); an unbound
  // prefix names none of them.
  Element element_named(std::string_view qualified) const {
    const std::size_t colon = qualified.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    for (auto binding = bindings.rbegin(); binding != bindings.rend(); ++binding)
      if (binding->prefix == prefix) return binding->dav ? classify(local) : Element::Other;
    return prefix.empty() ? classify(local) : Element::Other;
  }

  void start(const char* name, const XML_Char** attributes) {
    if (open.size() >= kMultistatusDepthLimit) {
      // Expat keeps every open element: a reply that never closes one would take all memory.
      return stop(listing_limit_error(
          server, fmt::format(fmt::runtime(tr("{} nested elements", "{} elements imbriques")),
                              grouped_count(kMultistatusDepthLimit))));
    }
    if (!bind_prefixes(attributes)) return;
    const Element element = element_named(name);
    open.push_back(element);
    capture_into(nullptr);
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
          capture_into(&response->hrefs.emplace_back());
        }
        break;
      case Element::Status:
        if (response && parent() == Element::Response) capture_into(&response->status);
        if (propstat && parent() == Element::Propstat) capture_into(&propstat->status);
        break;
      case Element::Propstat:
        if (response && parent() == Element::Response) propstat.emplace();
        break;
      case Element::ContentLength:
        if (in_prop) capture_into(&propstat->length);
        break;
      case Element::LastModified:
        if (in_prop) capture_into(&propstat->modified);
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
    while (!bindings.empty() && bindings.back().depth >= open.size()) bindings.pop_back();
    capture_into(nullptr);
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
      for (const std::string& href : r.hrefs) result.failed.push_back(fmt::format("{} ({})", shown_href(href), reason));
      return;
    }
    // Decoded once to the bytes the server holds (a later request encodes them back to the same
    // resource): the listed folder is matched on the whole path, the name is its last segment.
    const std::string_view href = without_trailing_slashes(href_path(r.hrefs.front()));
    std::string path = href_decode(href);
    if (without_trailing_slashes(path) == without_trailing_slashes(requested_path)) return;
    // An encoded "/" would cut the decoded path inside the name: such a name is not one component.
    if (holds_encoded_slash(href.substr(href.rfind('/') + 1))) return;
    path.erase(0, path.rfind('/') + 1);
    if (!is_plain_remote_name(path)) return;
    result.entries.push_back(RemoteEntry{
        .name = std::move(path),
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
  s.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(s.parser, &s);
  // An entity the reply does not define (&nbsp; from an HTML habit) is dropped rather than
  // failing the listing: a foreign DTD makes it a skipped entity. Nothing external is ever read
  // (no external entity handler, parameter entities never parsed).
  XML_UseForeignDTD(s.parser, XML_TRUE);
  XML_SetSkippedEntityHandler(s.parser, [](void*, const XML_Char*, int) {});
  XML_SetElementHandler(
      s.parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<State*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->end(); });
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
