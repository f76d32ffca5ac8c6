// Owns: the file kinds that get thumbnails, the image decoders (one function per format, the
// size limits checked before any pixel buffer), fitting into a box, the first page of a PDF,
// camera RAW development, shell thumbnails (the freedesktop thumbnail cache and one ffmpeg
// frame), the thumbnail workers and the thumbnail cache the UI thread asks and drains, and what
// the quick preview and the hover tooltip show of a file.
// Does not: draw (the views draw the cache's textures) or touch OpenGL from a worker: workers
// hand over RGBA pixels and the UI thread uploads them when it drains the results.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/repaint_gate.h"
#include "core/result.h"
#include "core/texture.h"

namespace bl {

// ---------------------------------------------------------------------------------------------
// File kinds (extensions are lower case, without the dot)

inline constexpr std::array<std::string_view, 10> IMAGE_EXTENSIONS{"png", "jpg", "gif", "bmp", "ico",
                                                                   "tga", "tif", "jpeg", "webp", "tiff"};
inline constexpr std::array<std::string_view, 19> RAW_EXTENSIONS{"cr2", "cr3", "crw", "nef", "nrw", "arw", "srf",
                                                                 "sr2", "orf", "raf", "rw2", "pef", "dng", "raw",
                                                                 "3fr", "erf", "mrw", "x3f", "dcr"};
inline constexpr std::array<std::string_view, 14> VIDEO_EXTENSIONS{"mp4", "avi",  "mkv", "mov",  "wmv",  "flv", "webm",
                                                                   "m4v", "mpg",  "mpeg", "m2ts", "mts", "3gp", "ts"};
inline constexpr std::array<std::string_view, 9> OFFICE_EXTENSIONS{"doc", "docx", "xls", "xlsx", "ppt",
                                                                   "pptx", "odt", "ods", "odp"};

// Each compares ignoring ASCII case only.
bool is_image_extension(std::string_view ext);
bool is_office_extension(std::string_view ext);
bool is_media_extension(std::string_view ext);

// What makes a file's picture, decided in this order: image, pdf, RAW, video, office, none.
enum class ThumbKind : std::uint8_t { Image, Pdf, Raw, Video, Office, None };
ThumbKind thumb_kind(std::string_view ext);

// ---------------------------------------------------------------------------------------------
// Decoding

// A hostile header never gets its pixels allocated: dimensions are read first.
struct DecodeLimits {
  std::uint64_t max_pixels = 100'000'000;
  int max_side = 16384;                      // the renderer's largest texture side
  std::size_t max_bytes = 512u * 1024 * 1024;  // what one decoder may allocate
};

// Fails unless width x height fits the limits.
Status check_dimensions(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits);

// The file, opened for reading only when it is a regular file (a FIFO or a device never
// blocks); the descriptor is closed by the owner.
Result<int> open_regular_file(const std::string& path);

// Decodes with the decoder the extension names (the content is not sniffed). `box` is the
// thumbnail's edge: JPEG decodes at the smallest scale still covering the fitted size.
// Orientation tags are not applied. Straight-alpha RGBA out.
Result<RgbaImage> decode_image(const std::string& path, std::string_view ext, int box, const DecodeLimits& limits);
// PNG bytes in memory (the thumbnail cache's files, ffmpeg's frames).
Result<RgbaImage> decode_png_memory(std::span<const unsigned char> bytes, const DecodeLimits& limits);

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};
// The size of a width x height picture fitted into a d x d box (d below 1 counts as 1), its
// aspect kept, never enlarged; each side at least 1.
PixelSize fit_box(int width, int height, int d);
// Triangle-filtered resample of straight-alpha RGBA.
RgbaImage resize_rgba(const RgbaImage& image, PixelSize to);
// `image` fitted into d x d (unchanged when it already fits).
RgbaImage fit_image(RgbaImage image, int d);

// An ordinary image's thumbnail: decoded, then fitted into max(size, 1).
std::optional<RgbaImage> image_thumbnail(const std::string& path, std::string_view ext, int size,
                                         const DecodeLimits& limits);

// The first page of a PDF, `size` pixels wide (at least 1), as tall as the page's aspect asks
// (1 to 65535), on opaque white. None on any failure, and when the canvas breaks the limits.
std::optional<RgbaImage> render_pdf_page(const std::string& path, int size, const DecodeLimits& limits);

// Developed camera RAW pixels: 8-bit sRGB, 3 bytes a pixel, rows from the top.
struct RgbImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<unsigned char> pixels;
};
// The embedded preview when it covers the box, else a half-size development; fitted into
// max_width x max_height.
Result<RgbImage> raw_preview_worker(const std::string& path, std::uint64_t max_width, std::uint64_t max_height,
                                    const DecodeLimits& limits);
// None for an empty picture or a short buffer; alpha 255 otherwise.
std::optional<RgbaImage> rgba_from_rgb(const RgbImage& rgb);
// raw_preview_worker on a thread with a 128 MiB stack, waited for; any failure gives none.
std::optional<RgbaImage> run_raw_decode_thread(const std::string& path, std::uint64_t max_width,
                                               std::uint64_t max_height, const DecodeLimits& limits);

// ---------------------------------------------------------------------------------------------
// Shell thumbnails (videos and office documents)

struct ShellSources {
  std::optional<std::string> cache_home;  // $XDG_CACHE_HOME or ~/.cache: holds thumbnails/
  std::optional<std::string> ffmpeg;      // absolute path of the program, none without it
  DecodeLimits limits;
};
// This process's cache folder and the ffmpeg beside the executable or on PATH.
ShellSources system_shell_sources(const DecodeLimits& limits);

// "file://" and the absolute path percent-encoded as the freedesktop thumbnail rules ask.
std::string thumbnail_uri(std::string_view absolute_path);
// Whether a cached thumbnail's Thumb::MTime (decimal seconds) belongs to a file of `mtime`.
bool thumb_mtime_matches(std::string_view stored, std::int64_t mtime);

// A picture without any alpha (every alpha byte 0) becomes opaque; otherwise alpha is kept.
void fix_missing_alpha(RgbaImage& image);

// The freedesktop cache entry when it is current, else, for a video extension, one frame from
// ffmpeg; fitted into size x size. None on any failure.
std::optional<RgbaImage> shell_thumbnail_worker(const std::string& path, std::string_view ext, int size,
                                                const ShellSources& sources);
// shell_thumbnail_worker on a thread of its own, waited for.
std::optional<RgbaImage> run_shell_thumbnail_thread(const std::string& path, std::string_view ext, int size,
                                                    const ShellSources& sources);

// ---------------------------------------------------------------------------------------------
// The thumbnail cache

enum class ThumbStatus : std::uint8_t { Pending, Failed, Ready };
struct ThumbState {
  ThumbStatus status = ThumbStatus::Pending;
  Texture texture{};  // Ready only
  bool operator==(const ThumbState&) const = default;
};

struct ThumbRequest {
  std::string path;
  std::string ext;
  int size = 0;
};

// A worker's one message: the request's own path and size; pixels, or none when it failed.
struct ThumbnailResult {
  std::string path;
  int size = 0;
  std::optional<RgbaImage> image;
};

// Makes one thumbnail; runs on a worker thread. Tests put fakes here.
using ThumbMaker = std::function<std::optional<RgbaImage>(const ThumbRequest&)>;
// The real one: images, PDF pages, RAW development and shell thumbnails by kind.
ThumbMaker thumbnail_maker(const DecodeLimits& limits, ShellSources shell);
std::optional<RgbaImage> make_thumbnail(const ThumbRequest& request, const DecodeLimits& limits,
                                        const ShellSources& shell);

inline constexpr unsigned MAX_THUMB_WORKERS = 4;

// What the cache shares with its workers: the count in flight and where repaints go; the
// cache forgets the repaint sink when it is dropped, so a late worker never reaches it.
struct ThumbShared {
  std::atomic<unsigned> in_flight{0};
  std::mutex repaint_mutex;
  std::function<void()> repaint;  // asks the window for a frame; any thread
};

struct ThumbKey {
  std::string path;  // by components: "/a//b/" and "/a/b" are one key
  int size = 0;
  bool operator==(const ThumbKey&) const = default;
};
struct ThumbKeyHash {
  std::size_t operator()(const ThumbKey& key) const;
};
ThumbKey thumb_key(std::string_view path, int size);

// UI thread only. Entries are never removed; textures are released when replaced or dropped
// with the cache.
struct ThumbnailCache {
  // An empty cache with the given maker (none: every thumbnail fails) and repaint sink.
  explicit ThumbnailCache(ThumbMaker make = nullptr, std::function<void()> repaint = nullptr);
  ~ThumbnailCache();
  ThumbnailCache(ThumbnailCache&& other) noexcept;
  ThumbnailCache& operator=(ThumbnailCache&& other) noexcept;

  Sender<ThumbnailResult> sender;
  Receiver<ThumbnailResult> receiver;
  std::unordered_map<ThumbKey, ThumbState, ThumbKeyHash> entries;
  std::shared_ptr<ThumbShared> shared;
  ThumbMaker make;
  TextureFactory* textures = nullptr;  // set by the first drain; releases textures at the end

 private:
  using ThumbChannel = std::pair<Sender<ThumbnailResult>, Receiver<ThumbnailResult>>;
  ThumbnailCache(ThumbChannel ends, ThumbMaker make, std::function<void()> repaint);
  void forget();  // stops repaints from late workers and releases every texture
};

// The stored state; on a miss with a free slot, stores Pending and starts a worker; with every
// slot taken, Pending and nothing stored (asked again on a later frame).
ThumbState request_thumbnail(ThumbnailCache& cache, const std::string& path, std::string_view ext, int size);
// Uploads every waiting result and stores Ready or Failed, releasing a replaced texture.
void drain_thumbnails(ThumbnailCache& cache, TextureFactory& textures);
// The body of one worker: one result sent, then the count released, then a repaint, on every
// path (a throwing maker and a dropped cache included).
struct ThumbJob {
  ThumbRequest request;
  Sender<ThumbnailResult> sender;
  std::shared_ptr<ThumbShared> shared;
  ThumbMaker make;
};
void thumbnail_worker(ThumbJob job);

// ---------------------------------------------------------------------------------------------
// Quick preview (F3)

inline constexpr std::uint64_t PREVIEW_TEXT_MAX_BYTES = 2u * 1024 * 1024;  // inclusive
inline constexpr std::size_t PREVIEW_TEXT_MAX_CHARS = 200'000;
inline constexpr int PREVIEW_PDF_WIDTH = 1000;
inline constexpr int PREVIEW_RAW_BOX = 1400;
inline constexpr int PREVIEW_SHELL_BOX = 1000;

enum class PreviewKind : std::uint8_t { Text = 0, Image = 1, Texture = 2, Unavailable = 3 };

// What a worker makes of one file: the picture is still pixels.
struct PreviewContent {
  PreviewKind kind = PreviewKind::Unavailable;
  std::string text = {};                             // Text: the first characters of the file
  std::optional<RgbaImage> image = std::nullopt;     // Image and Texture: none when decoding failed
  std::optional<std::uint64_t> size = std::nullopt;  // none when the metadata cannot be read
};
// The worker's one message; no content when the path turned out to be a folder.
struct PreviewReply {
  std::optional<PreviewContent> content;
};

// The content of `path` by its extension, read and decoded on the calling thread; none for a
// folder. Only regular files are read, so a FIFO or a device gives its answer at once; the text
// read stops at the size limit even when the file grows after it was measured.
std::optional<PreviewContent> build_preview(const std::string& path, const ShellSources& shell);

// The preview in App::preview: loading while its worker runs, then shown.
struct QuickPreview {
  PreviewKind kind = PreviewKind::Unavailable;
  std::string path = {};
  std::string text = {};
  std::optional<Texture> texture = std::nullopt;
  std::optional<std::uint64_t> size = std::nullopt;
  std::optional<Receiver<PreviewReply>> loading = std::nullopt;  // present while the worker runs
  RepaintGate repaint = {};                                    // the worker's frame when it is done
};

// Called on the worker: the shell sources are looked up there (PATH, the cache folder).
using ShellLookup = std::function<ShellSources(const DecodeLimits&)>;

// The loading preview of the one target, its content made on a worker that asks for a frame
// through `repaint` when done; none unless there is exactly one target.
std::optional<QuickPreview> preview_request(std::span<const std::string> targets, const DecodeLimits& limits,
                                            std::function<void()> repaint, ShellLookup shell = system_shell_sources);
// The not-available preview of a remote or archived item: shown at once, no file touched.
QuickPreview unavailable_preview(std::string path);
// Installs the worker's content once it has come: its picture becomes a texture; a folder
// closes the preview; a worker gone without a reply leaves the not-available message.
void poll_preview(std::optional<QuickPreview>& preview, TextureFactory* textures);
// Drops the preview and releases its texture (`textures` may be null when none was made).
void close_preview(std::optional<QuickPreview>& preview, TextureFactory* textures);

// What the quick preview window asks for in one frame.
struct PreviewRequests {
  bool close = false;
  bool edit = false;
};
// Edit closes the preview and hands back the path to open in the editor; else close closes it.
std::optional<std::string> apply_preview_requests(std::optional<QuickPreview>& preview, const PreviewRequests& requests,
                                                  TextureFactory* textures);

// ---------------------------------------------------------------------------------------------
// Hover preview

inline constexpr std::size_t HOVER_SNIFF_BYTES = 4096;
inline constexpr std::size_t HOVER_TEXT_LINES = 24;
inline constexpr int HOVER_THUMB_SIZE = 420;

struct HoverMedia {};
struct HoverText {
  std::string text;
};
struct HoverUnavailable {};
using HoverPreview = std::variant<HoverMedia, HoverText, HoverUnavailable>;

// Media by extension (the file is not opened); else one read of at most HOVER_SNIFF_BYTES of a
// regular file: text unless more than 2 % of the bytes are 0x00-0x08, shown as its first
// HOVER_TEXT_LINES lines; Unavailable on any failure, for empty or blank text.
HoverPreview sniff_hover_preview(const std::string& path);
// The text part of the sniff, on bytes already read.
HoverPreview hover_preview_of_bytes(std::string_view bytes);

// Runs on a worker.
using HoverSniffer = std::function<HoverPreview(const std::string&)>;
struct HoverSniff {
  std::uint64_t generation = 0;
  HoverPreview preview;
};

// The tooltip's one slot: the last hovered path and its sniff. A path is sniffed only when it
// differs from the last one; one sniff runs at a time, on a worker.
struct HoverMemory {
  explicit HoverMemory(HoverSniffer sniff = sniff_hover_preview, std::function<void()> repaint = nullptr);

  std::optional<std::string> path;
  std::optional<HoverPreview> preview;  // none while its sniff runs
  std::uint64_t generation = 0;         // changes with the path; a reply of another is dropped
  bool sniffing = false;
  HoverSniffer sniff;
  Sender<HoverSniff> sender;
  Receiver<HoverSniff> receiver;
  RepaintGate repaint;

 private:
  using Ends = std::pair<Sender<HoverSniff>, Receiver<HoverSniff>>;
  HoverMemory(Ends ends, HoverSniffer sniff, std::function<void()> repaint);
};

// The slot's preview for `path`; none while its sniff runs. Takes the replies that have come.
const HoverPreview* hover_preview_for(HoverMemory& memory, const std::string& path);

}  // namespace bl
