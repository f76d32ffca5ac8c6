// Owns: the percent-encoding of path bytes, its decoding, and the file URI lists other programs
// receive.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bl {

// Every byte but the unreserved ones and "/" as %XX (upper-case hex); names are bytes, so
// invalid UTF-8 survives as its escapes.
std::string percent_encode_path(std::string_view bytes);
// The bytes `text` encodes; none for a broken escape or a NUL, escaped or not.
std::optional<std::string> percent_decode(std::string_view text);

// "file://" and the encoded absolute path.
std::string file_uri(std::string_view absolute_path);

// The text/uri-list of `paths`: one file URI per line, each line ended by CRLF.
std::string uri_list(std::span<const std::string> paths);

}  // namespace bl
