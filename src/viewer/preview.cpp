// The quick preview's content and the hover tooltip's sniff, both made on workers. Every read
// goes through open_regular_file, so a FIFO, a socket or a device never holds a worker either.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "viewer/internal.h"

namespace bl {
namespace {

// Gives no texture for a missing or zero-sided picture, so a failed decode ends as a preview
// without one.
std::optional<Texture> upload(const std::optional<RgbaImage>& image, TextureFactory& textures) {
  if (!image || image->width < 1 || image->height < 1) return std::nullopt;
  return textures.create_rgba(image->pixels, image->width, image->height);
}

// The first `count` characters of valid UTF-8.
std::string first_characters(std::string_view text, std::size_t count) {
  // Counts code points but cuts at a byte offset, so a character of several bytes is kept whole:
  // one character of "éa" is two bytes. Text shorter than `count` comes back complete.
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) at += utf8_sequence_length(text, at);
  return std::string(text.substr(0, at));
}

// The size limit is checked on the open descriptor and again while reading, so a file that
// grows after it was listed is still never read past the limit.
PreviewContent text_preview(const std::string& path) {
  PreviewContent preview;
  Result<int> fd = open_regular_file(path);
  if (!fd) return preview;
  Result<std::vector<unsigned char>> bytes = read_whole(*fd, PREVIEW_TEXT_MAX_BYTES);
  if (!bytes) return preview;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Bytes that are not UTF-8 leave the kind at its default, as a failed open or read does. The
  // check covers the whole file before the cut, so a bad byte far past the shown characters also
  // refuses it.
  if (!valid_utf8(text)) return preview;
  preview.kind = PreviewKind::Text;
  preview.text = first_characters(text, PREVIEW_TEXT_MAX_CHARS);
  return preview;
}

// Covers the Unicode spaces beyond ASCII too, such as the no-break space 0xA0 and the ideographic
// space 0x3000.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as blank; otherwise the first character that is not white space settles it.
bool blank(std::string_view text) {
  while (!text.empty()) {
    char32_t c = 0;
    text.remove_prefix(decode_utf8(text, c));
    if (!is_white_space(c)) return false;
  }
  return true;
}

}  // namespace

// None means only that the path is a folder. A file that cannot be decoded still gives content,
// with its size where known, so the caller can tell the two apart.
std::optional<PreviewContent> build_preview(const std::string& path, const ShellSources& shell) {
  std::optional<std::uint64_t> size;
  // A failed stat is not the end: the size stays unknown and the decoders below report their own
  // failure.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    size = static_cast<std::uint64_t>(st.st_size);
  }
  const std::string ext = extension_of(file_name(path));
  const DecodeLimits& limits = shell.limits;
  // A failed decode keeps its kind and size and just carries no picture.
  const auto decoded = [&](PreviewKind kind, std::optional<RgbaImage> image) {
    return PreviewContent{.kind = kind, .image = std::move(image), .size = size};
  };
  switch (thumb_kind(ext)) {
    case ThumbKind::Image: {
      Result<RgbaImage> image = decode_image(path, ext, limits.max_side, limits);
      return decoded(PreviewKind::Image, image ? std::optional(std::move(*image)) : std::nullopt);
    }
    case ThumbKind::Pdf: return decoded(PreviewKind::Texture, render_pdf_page(path, PREVIEW_PDF_WIDTH, limits));
    case ThumbKind::Raw:
      return decoded(PreviewKind::Texture, run_raw_decode_thread(path, PREVIEW_RAW_BOX, PREVIEW_RAW_BOX, limits));
    case ThumbKind::Video:
    case ThumbKind::Office:
      return decoded(PreviewKind::Texture, run_shell_thumbnail_thread(path, ext, PREVIEW_SHELL_BOX, shell));
    case ThumbKind::None: break;
  }
  // Whatever has no thumbnail kind is tried as text, whatever its extension.
  PreviewContent text = text_preview(path);
  text.size = size;
  return text;
}

// Returns at once with a preview in its loading state; poll_preview later moves the worker's
// answer into it. Anything but exactly one target gives none.
std::optional<QuickPreview> preview_request(std::span<const std::string> targets, const DecodeLimits& limits,
                                            std::function<void()> repaint, ShellLookup shell) {
  if (targets.size() != 1) return std::nullopt;
  auto [tx, rx] = channel<PreviewReply>();
  QuickPreview preview{.path = targets.front(), .loading = std::move(rx), .repaint = RepaintGate(std::move(repaint))};
  // The thread is detached and may outlive the preview, so it owns copies of the path and limits
  // and holds no reference to the preview.
  spawn_detached([path = preview.path, limits, shell = std::move(shell), tx = std::move(tx),
                  repaint = preview.repaint.for_worker()] {
    PreviewReply reply;
    try {
      ShellSources sources;
      sources.limits = limits;
      // Without a lookup the sources keep only the limits, so videos and documents have no cache
      // or ffmpeg to draw on.
      if (shell) sources = shell(limits);
      reply.content = build_preview(path, sources);
    } catch (...) {
      reply.content = PreviewContent{};  // a throwing decoder: the not-available message
    }
    // Sent before the repaint is asked for, so the frame that follows finds the reply waiting.
    tx.send(std::move(reply));
    repaint();
  });
  return preview;
}

QuickPreview unavailable_preview(std::string path) { return QuickPreview{.path = std::move(path)}; }

// Meant to be called repeatedly: it never blocks, and does nothing once the answer has been taken.
// The texture is made here because the worker has only pixels, not the factory.
void poll_preview(std::optional<QuickPreview>& preview, TextureFactory* textures) {
  if (!preview || !preview->loading) return;
  Received<PreviewReply> got = preview->loading->try_recv();
  if (got.status == RecvStatus::Empty) return;
  // Dropped for a closed channel as well as for an answer, so the preview stops loading either
  // way.
  preview->loading.reset();
  if (!got.has_value()) return;  // the worker is gone without a word: not available
  std::optional<PreviewContent>& content = got.value->content;
  if (!content) return preview.reset();  // a folder after all
  preview->kind = content->kind;
  preview->text = std::move(content->text);
  preview->size = content->size;
  if (textures) preview->texture = upload(content->image, *textures);
}

// The texture is released before the preview that holds its handle is reset; without a factory
// only the preview goes.
void close_preview(std::optional<QuickPreview>& preview, TextureFactory* textures) {
  if (preview && preview->texture && textures) textures->destroy(*preview->texture);
  preview.reset();
}

// Returns the path to edit, if asked for. Both requests close the preview, so edit and close
// together act as edit.
std::optional<std::string> apply_preview_requests(std::optional<QuickPreview>& preview, const PreviewRequests& requests,
                                                  TextureFactory* textures) {
  if (!preview || (!requests.edit && !requests.close)) return std::nullopt;
  std::optional<std::string> edit;
  // Copied before the close, which destroys the preview and its path.
  if (requests.edit) edit = preview->path;
  close_preview(preview, textures);
  return edit;
}

// Decides from the first bytes alone whether there is text worth showing, then keeps at most
// HOVER_TEXT_LINES lines of it.
HoverPreview hover_preview_of_bytes(std::string_view bytes) {
  if (bytes.empty()) return HoverUnavailable{};
  // Counts the bytes 0 to 8, which plain text hardly uses; tab and line feed lie above them. With
  // 3 in 100 the file is taken as binary, with 1 in 100 it is still text.
  const auto controls = std::ranges::count_if(bytes, [](char c) { return static_cast<unsigned char>(c) <= 0x08; });
  if (static_cast<float>(controls) / static_cast<float>(bytes.size()) > 0.02f) return HoverUnavailable{};

  const std::string text = display_text(bytes);
  std::string_view rest = text;
  std::string joined;
  for (std::size_t line = 0; line < HOVER_TEXT_LINES && !rest.empty(); ++line) {
    const std::size_t end = rest.find('\n');
    std::string_view piece = rest.substr(0, end);
    // Only a carriage return before a line feed is dropped, so "a\r\nb" becomes "a\nb" while one
    // at the very end of the text stays.
    if (end != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    if (line > 0) joined += '\n';
    joined += piece;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (blank(joined)) return HoverUnavailable{};
  return HoverText{std::move(joined)};
}

// Media is answered from the extension alone, without opening the file.
HoverPreview sniff_hover_preview(const std::string& path) {
  if (is_media_extension(extension_of(file_name(path)))) return HoverMedia{};
  Result<int> fd = open_regular_file(path);
  if (!fd) return HoverUnavailable{};
  char buffer[HOVER_SNIFF_BYTES] = {};
  ssize_t got = 0;
  // One read is enough for a sniff; it is repeated only when a signal interrupts it before any
  // data arrives.
  do got = ::read(*fd, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  ::close(*fd);
  if (got <= 0) return HoverUnavailable{};
  return hover_preview_of_bytes({buffer, static_cast<std::size_t>(got)});
}

// Delegates so that one channel is made and its two ends can be split between the sender and
// receiver members.
HoverMemory::HoverMemory(HoverSniffer sniff, std::function<void()> repaint)
    : HoverMemory(channel<HoverSniff>(), std::move(sniff), std::move(repaint)) {}

HoverMemory::HoverMemory(Ends ends, HoverSniffer sniff_with, std::function<void()> repaint_with)
    : sniff(std::move(sniff_with)),
      sender(std::move(ends.first)),
      receiver(std::move(ends.second)),
      repaint(std::move(repaint_with)) {}

namespace {

// Every reply frees the sniffing slot, but only one of the current generation is kept: an answer
// for a path the pointer has left is dropped.
void take_sniffs(HoverMemory& memory) {
  take_waiting(memory.receiver, [&](HoverSniff& sniff) {
    memory.sniffing = false;
    if (sniff.generation == memory.generation && !memory.preview) memory.preview = std::move(sniff.preview);
  });
}

// At most one sniff runs at a time. If the path changes meanwhile, the new sniff waits until a
// later call has taken the old reply.
void start_sniff(HoverMemory& memory) {
  if (memory.sniffing || memory.preview || !memory.path) return;
  memory.sniffing = true;
  spawn_detached([path = *memory.path, generation = memory.generation, sniff = memory.sniff, tx = memory.sender,
                  repaint = memory.repaint.for_worker()] {
    HoverSniff reply{generation, HoverUnavailable{}};
    try {
      if (sniff) reply.preview = sniff(path);
    } catch (...) {
      // A sniff that throws shows as not available.
    }
    tx.send(std::move(reply));
    repaint();
  });
}

}  // namespace

// Called again for the same path, it returns null until the sniff has answered, then the stored
// result. The pointer leads into `memory` and holds only until the path changes there.
const HoverPreview* hover_preview_for(HoverMemory& memory, const std::string& path) {
  take_sniffs(memory);
  if (!memory.path || !same_path(*memory.path, path)) {
    memory.path = path;
    memory.preview.reset();
    // The new number makes a reply still under way for the former path stale.
    ++memory.generation;
  }
  start_sniff(memory);
  return memory.preview ? &*memory.preview : nullptr;
}

}  // namespace bl
