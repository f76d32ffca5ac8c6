// Text documents: file bytes to an LF-only text and back, with the program's own tables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/format.h"
#include "core/os_error.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "editor/editor.h"
#include "editor/internal.h"

namespace bl {

namespace {

// Windows-1252 bytes 0x80..0x9F (WHATWG index); the five unassigned ones keep their C1 control.
constexpr std::array<char16_t, 32> CP1252_HIGH{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A longer file is judged as text or not by its first 64 KiB alone.
constexpr std::size_t CONTENT_TEST_BYTES = 65536;

// Decoded text, and whether any input had to be replaced by U+FFFD.
struct Decoded {
  std::string text;
  bool lossy = false;
};

// Valid sequences are copied as their own bytes; each byte that can't be decoded becomes one
// U+FFFD and marks the result lossy.
Decoded decode_utf8_lossy(std::string_view bytes) {
  Decoded out;
  out.text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(bytes.substr(i), c);
    // A real U+FFFD in the input is three bytes long (EF BF BD), so a length of 1 tells a failed
    // byte from it. The real one is copied and doesn't count as lossy.
    if (c == 0xFFFD && len == 1) {
      append_utf8(out.text, 0xFFFD);
      out.lossy = true;
    } else {
      out.text.append(bytes.substr(i, len));
    }
    i += len;
  }
  return out;
}

Decoded decode_utf16(std::string_view bytes, bool big_endian) {
  Decoded out;
  out.text.reserve(bytes.size());
  const auto unit = [&](std::size_t at) {
    const auto hi = static_cast<unsigned char>(bytes[at + (big_endian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[at + (big_endian ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // A high surrogate in the last whole unit has no partner to read, so it falls through to the
    // unpaired case.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The pair takes four bytes: two
        // are added here and two by the loop.
        append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Only the unpaired unit itself is used up; the unit after it is decoded afresh and may begin
    // a valid pair.
    const bool unpaired = u >= 0xD800 && u <= 0xDFFF;
    append_utf8(out.text, unpaired ? 0xFFFD : u);
    out.lossy = out.lossy || unpaired;
  }
  if (i < bytes.size()) {  // an odd trailing byte
    append_utf8(out.text, 0xFFFD);
    out.lossy = true;
  }
  return out;
}

// Each byte value maps to a different character, so this decoding can't fail and
// encode_windows_1252 gives the same bytes back.
std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? CP1252_HIGH[b - 0x80] : b);
  }
  return out;
}

// A character the code page lacks is written as a decimal character reference, 20013 for U+4E2D.
// Reading the file again gives the characters of that reference, not the original one.
std::string encode_windows_1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += decode_utf8(text.substr(i), c);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    // The cast keeps only the low 16 bits: U+120AC would match the entry 0x20AC. The c <= 0xFFFF
    // test below rules such matches out.
    const auto* found = std::find(CP1252_HIGH.begin(), CP1252_HIGH.end(), static_cast<char16_t>(c));
    if (c <= 0xFFFF && found != CP1252_HIGH.end()) out += static_cast<char>(0x80 + (found - CP1252_HIGH.begin()));
    else out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
  }
  return out;
}

bool starts_with_bytes(std::string_view bytes, std::string_view mark) { return bytes.starts_with(mark); }

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16BE_BOM = "\xFE\xFF";

bool starts_with_mark(std::string_view bytes) {
  return starts_with_bytes(bytes, UTF8_BOM) || starts_with_bytes(bytes, UTF16LE_BOM) ||
         starts_with_bytes(bytes, UTF16BE_BOM);
}

// After a UTF-16 mark the rest is sniffed again, as the WHATWG decode does. A second mark is
// gone from the text while the first's encoding stays, so a save would change the file: such a
// text counts as lossy and opens read-only. But for the second mark a save writes itself: the
// same mark again, before units that would read as a mark (a text beginning with U+FEFF).
Decoded decode_after_utf16_mark(std::string_view rest, bool big_endian) {
  const std::string_view own = big_endian ? UTF16BE_BOM : UTF16LE_BOM;
  const auto after_second_mark = [&](Decoded decoded, std::string_view mark) {
    // Works on the bytes after the second mark. In little endian, FF FE FF FE 41 00 is lossy, as
    // 41 00 is no mark and a save would write only one. FF FE FF FE FF FE is not: it is the saved
    // form of a text holding just U+FEFF.
    decoded.lossy = decoded.lossy || mark != own || !starts_with_mark(rest.substr(mark.size()));
    return decoded;
  };
  if (starts_with_bytes(rest, UTF8_BOM)) return after_second_mark(decode_utf8_lossy(rest.substr(3)), UTF8_BOM);
  if (starts_with_bytes(rest, UTF16LE_BOM)) return after_second_mark(decode_utf16(rest.substr(2), false), UTF16LE_BOM);
  if (starts_with_bytes(rest, UTF16BE_BOM)) return after_second_mark(decode_utf16(rest.substr(2), true), UTF16BE_BOM);
  return decode_utf16(rest, big_endian);
}

// UTF-16 units that would read as a second mark are written after one, which reading removes.
std::string utf16_readable_back(std::string_view text, bool big_endian) {
  std::string out = encode_utf16_with_bom(text, big_endian);
  // The first two bytes are the mark just written, so the test looks at the text's own units. A
  // text of one U+FEFF gives FF FE FF FE in little endian; without a third mark, reading would
  // drop the character.
  if (starts_with_mark(std::string_view(out).substr(2))) out.insert(0, big_endian ? UTF16BE_BOM : UTF16LE_BOM);
  return out;
}

bool looks_like_text(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, std::min(bytes.size(), CONTENT_TEST_BYTES));
  // An empty file counts as text, and returning here keeps the share below from dividing by zero.
  if (head.empty()) return true;
  // One NUL is enough to refuse the bytes. UTF-16 text without a mark usually ends here, since its
  // ASCII characters each have a zero byte.
  if (head.find('\0') != std::string_view::npos) return false;
  const auto controls = std::count_if(head.begin(), head.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D;
  });
  // Up to 2 percent of control characters are let through: in 1000 bytes, 20 pass and 21 do not.
  return static_cast<double>(controls) / static_cast<double>(head.size()) <= 0.02;
}

std::string replace_line_feeds(std::string_view text, std::string_view by) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1) {
    out.append(text.substr(from, at - from));
    out.append(by);
  }
  out.append(text.substr(from));
  return out;
}

std::string_view line_break(LineEnding ending) {
  switch (ending) {
    case LineEnding::CrLf: return "\r\n";
    case LineEnding::Cr: return "\r";
    case LineEnding::Lf: break;
  }
  return "\n";
}

// Every LF written as its own line's break; the break written last comes back in `last`. A lone
// LF right after a lone CR would read back as one CR LF, losing the empty line between them: it
// is written as CR LF instead.
std::string own_line_breaks(std::string_view text, const std::vector<LineEnding>& breaks, std::string_view& last) {
  std::string out;
  out.reserve(text.size() + breaks.size());
  std::size_t from = 0, index = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1) {
    out.append(text.substr(from, at - from));
    // The index isn't checked: `breaks` must hold an entry for each LF of `text`, which
    // encode_text_document makes sure of before calling.
    last = line_break(breaks[index++]);
    // For a, LF, LF, b with the kinds Cr and Lf, this writes a CR CR LF b, which reads back as two
    // breaks; a CR LF b would read back as one.
    if (last == "\n" && out.ends_with('\r')) last = "\r\n";
    out.append(last);
  }
  out.append(text.substr(from));
  return out;
}

TextDocument with_lossy(TextDocument document, bool lossy) {
  document.lossy = lossy;
  return document;
}

}  // namespace

// U+20AC takes the three-byte branch and gives E2 82 AC. Surrogates aren't tested for here;
// decode_utf16 replaces unpaired ones before it calls.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One pass turns CR LF, CR and LF into LF, counts each kind and notes the kinds in order, so that
// encode_text_document can restore them.
TextDocument new_text_document(std::string_view text, TextEncoding encoding) {
  std::uint32_t crlf = 0, cr = 0, lf = 0;
  std::string normal;
  normal.reserve(text.size());
  std::vector<LineEnding> breaks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      const bool pair = i + 1 < text.size() && text[i + 1] == '\n';
      ++(pair ? crlf : cr);
      // Adds 1 for a pair, so its LF is passed over and isn't counted as a second break.
      i += pair;
      breaks.push_back(pair ? LineEnding::CrLf : LineEnding::Cr);
      normal += '\n';
      continue;
    }
    if (text[i] == '\n') {
      ++lf;
      breaks.push_back(LineEnding::Lf);
    }
    normal += text[i];
  }
  TextDocument doc;
  doc.encoding = encoding;
  // The most frequent kind wins, and a tie goes to CR first, then to LF: two CR LF, two LF and one
  // CR give LF. The test for no breaks must come first, as 0 >= 0 would choose CR.
  if (crlf + cr + lf == 0) doc.line_ending = LineEnding::Lf;
  else if (cr >= std::max(crlf, lf)) doc.line_ending = LineEnding::Cr;
  else doc.line_ending = crlf <= lf ? LineEnding::Lf : LineEnding::CrLf;
  doc.mixed = (crlf != 0) + (cr != 0) + (lf != 0) >= 2;
  // The list is kept only for a mixed document and starts with one entry for each LF of `text`, in
  // order. Edits must keep the two in step through replace_breaks.
  if (doc.mixed) doc.breaks = std::move(breaks);
  doc.ends_with_newline = !text.empty() && (text.back() == '\n' || text.back() == '\r');
  doc.text = std::move(normal);
  return doc;
}

// Marks are tested before the content, because marked UTF-16 is full of zero bytes that
// looks_like_text would refuse. An empty result means the bytes don't look like text.
std::optional<TextDocument> decode_text_bytes(std::string_view bytes) {
  const auto marked = [](const Decoded& decoded, TextEncoding encoding) {
    return with_lossy(new_text_document(decoded.text, encoding), decoded.lossy);
  };
  if (bytes.size() >= 3 && starts_with_bytes(bytes, UTF8_BOM))
    return marked(decode_utf8_lossy(bytes.substr(3)), TextEncoding::Utf8Bom);
  if (bytes.size() >= 2 && starts_with_bytes(bytes, UTF16LE_BOM))
    return marked(decode_after_utf16_mark(bytes.substr(2), false), TextEncoding::Utf16Le);
  if (bytes.size() >= 2 && starts_with_bytes(bytes, UTF16BE_BOM))
    return marked(decode_after_utf16_mark(bytes.substr(2), true), TextEncoding::Utf16Be);
  if (!looks_like_text(bytes)) return std::nullopt;
  if (valid_utf8(bytes)) return new_text_document(bytes, TextEncoding::Utf8);
  // Whatever isn't valid UTF-8 is read as Windows-1252, which has a character for each byte, so
  // the document isn't lossy.
  return new_text_document(decode_windows_1252(bytes), TextEncoding::Windows1252);
}

// Only system errors come back as a failure. A path that isn't a regular file, a file over the
// limit and content that isn't text are successful results with their own types.
Result<TextLoad> load_text_document(const std::string& path) {
  // Non-blocking, so that a FIFO never holds the frame; only regular files are read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(path + ": " + os_error_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(fd);
    return fail(path + ": " + os_error_text(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return TextLoad{TextNotText{}};
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > EDIT_LIMIT) {
    ::close(fd);
    return TextLoad{TextTooLarge{size}};
  }
  // Taken from the open descriptor before any byte is read, so it describes the file as it was
  // then, even if it is written to during the read.
  DiskStamp stamp{size, filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  // Never past the limit even if the file grows while it is read.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A signal interrupted the read before any byte came; the same range is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(path + ": " + os_error_text(error));
    }
    // The file became shorter after fstat. The resize after the loop cuts off the zero bytes that
    // were never filled.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  std::optional<TextDocument> document = decode_text_bytes(bytes);
  if (!document) return TextLoad{TextNotText{}};
  // Room to type into, made here on the reader's thread: growing a long text copies it whole,
  // in the middle of a keystroke.
  std::string& text = document->text;
  // A text of 80000 bytes gets room for 80000 + 10000 + 4096 = 94096. The TextBuffer constructor
  // turns spare capacity into its gap.
  text.reserve(text.size() + text.size() / 8 + 4096);
  return TextLoad{TextLoaded{std::move(*document), stamp}};
}

std::string encode_utf16_with_bom(std::string_view text, bool big_endian) {
  std::string out;
  // A UTF-8 sequence never has fewer bytes than the UTF-16 units it becomes, so two bytes for
  // each, plus the mark, is enough.
  out.reserve(text.size() * 2 + 2);
  out += big_endian ? UTF16BE_BOM : UTF16LE_BOM;
  const auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += decode_utf8(text.substr(i), c);
    if (c >= 0x10000) {
      // For U+1F600 the rest is 0xF600: its upper part 0x3D gives D83D and its lower ten bits
      // 0x200 give DE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

// `first` is the number of LFs before the change, which is also the index of its first break.
// Positions past the list's end are clamped, and a document that isn't mixed is left alone. The
// text edits call this twice: once to take kinds out, then to put in those new_breaks chose from
// them.
std::vector<LineEnding> replace_breaks(TextDocument& document, std::size_t first, std::size_t removed_lfs,
                                       std::vector<LineEnding> inserted) {
  if (!document.mixed) return {};
  auto& breaks = document.breaks;
  first = std::min(first, breaks.size());
  const auto from = breaks.begin() + static_cast<std::ptrdiff_t>(first);
  const auto to = from + static_cast<std::ptrdiff_t>(std::min(removed_lfs, breaks.size() - first));
  std::vector<LineEnding> removed(from, to);
  // The erase makes `from` and `to` invalid, so the removed kinds are copied before it and the
  // insert uses the position it returns.
  breaks.insert(breaks.erase(from, to), inserted.begin(), inserted.end());
  return removed;
}

std::vector<LineEnding> new_breaks(const TextDocument& document, const std::vector<LineEnding>& removed,
                                   std::size_t added_lfs) {
  if (!document.mixed) return {};
  std::vector<LineEnding> out(removed.begin(), removed.begin() + static_cast<std::ptrdiff_t>(std::min(removed.size(), added_lfs)));
  // New breaks reuse the removed kinds in order, and the document's main kind fills the rest: CrLf
  // and Cr removed with three added in an Lf document give CrLf, Cr, Lf. When fewer are added than
  // removed, the surplus kinds are dropped.
  out.resize(added_lfs, document.line_ending);
  return out;
}

std::string encode_text_document(std::string_view text, const TextDocument& document) {
  // If the list doesn't match the LFs of `text` one to one, it is ignored and each break is
  // written as `line_ending`.
  const bool own_breaks =
      document.mixed && document.breaks.size() == static_cast<std::size_t>(std::ranges::count(text, '\n'));
  // own_line_breaks overwrites this with the break it wrote last, so the trimming below looks for
  // that one and not for the main kind.
  std::string_view brk = line_break(document.line_ending);
  std::string lines = own_breaks ? own_line_breaks(text, document.breaks, brk)
                      : document.line_ending == LineEnding::Lf ? std::string(text)
                                                               : replace_line_feeds(text, brk);
  const bool removable = brk != "\r\n" || lines.size() > 1;
  // When the document was read without a break at its end, one trailing break is left out: a
  // followed by two LFs is written with one.
  if (!document.ends_with_newline && removable && lines.ends_with(brk)) lines.resize(lines.size() - brk.size());
  // Breaks are settled before this point because the text is still UTF-8 here; in UTF-16 a CR or
  // LF takes two bytes.
  switch (document.encoding) {
    case TextEncoding::Utf8: return lines;
    case TextEncoding::Utf8Bom: return std::string(UTF8_BOM) + lines;
    case TextEncoding::Utf16Le: return utf16_readable_back(lines, false);
    case TextEncoding::Utf16Be: return utf16_readable_back(lines, true);
    case TextEncoding::Windows1252: return encode_windows_1252(lines);
  }
  return lines;
}

// Plain UTF-8 beginning with U+FEFF would start with the very bytes of the mark. As Utf8Bom the
// file gets the mark and then the character, and reading strips only the first.
TextEncoding encoding_to_save(std::string_view text, TextEncoding encoding) {
  return encoding == TextEncoding::Utf8 && text.starts_with(UTF8_BOM) ? TextEncoding::Utf8Bom : encoding;
}

Result<std::string> encode_for_save(std::string_view text, const TextDocument& document) {
  std::string bytes = encode_text_document(text, document);
  const bool marked = document.encoding != TextEncoding::Utf8 && document.encoding != TextEncoding::Windows1252;
  // The test needs the encoded bytes, not the text: in Windows-1252, U+00FF U+00FE becomes FF FE,
  // which decode_text_bytes would take for UTF-16.
  if (!marked && starts_with_mark(bytes))
    return fail(tr("the text begins with characters written as a byte-order mark: the file would reopen in another "
                   "encoding",
                   "le texte commence par des caracteres ecrits comme une marque d'ordre des octets : le fichier se "
                   "rouvrirait dans un autre encodage"));
  return bytes;
}

const char* encoding_label(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf8Bom: return tr("UTF-8 with BOM", "UTF-8 avec BOM");
    case TextEncoding::Utf16Le: return "UTF-16 LE";
    case TextEncoding::Utf16Be: return "UTF-16 BE";
    case TextEncoding::Windows1252: return "Windows-1252";
  }
  return "";
}

const char* line_ending_label(LineEnding ending) {
  switch (ending) {
    case LineEnding::CrLf: return "CRLF";
    case LineEnding::Lf: return "LF";
    case LineEnding::Cr: return "CR";
  }
  // Reached only by a value outside the enumerators above; the label is then empty, not null.
  return "";
}

}  // namespace bl
