// One function per image format; each reads the dimensions before it allocates pixels.
#include <fcntl.h>
#include <png.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/os_error.h"
#include "viewer/internal.h"

namespace bl {
namespace {

// The check must come before the casts and the resize: it holds each side to an int limit and the
// four bytes per pixel to max_bytes. Pixels start as zero, which is transparent black.
Result<RgbaImage> blank_image(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (Status ok = check_dimensions(width, height, limits); !ok) return fail(ok.error());
  RgbaImage image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  return image;
}

}  // namespace

// ---- JPEG: decoded at the smallest DCT scale that still covers the fitted size.
Result<RgbaImage> decode_jpeg_memory(std::span<const unsigned char> bytes, int box, const DecodeLimits& limits) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return fail("turbojpeg: cannot start");
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace) != 0)
    return fail(std::string("jpeg: ") + tjGetErrorStr2(tj.get()));
  // The full size is checked, not the scaled one, so a picture over the limits is refused even
  // when a small box is asked for.
  if (Status ok = check_dimensions(width, height, limits); !ok) return fail(ok.error());
  const PixelSize wanted = fit_box(width, height, box);
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  tjscalingfactor best{1, 1};
  // Looks for the smallest factor up to 1 whose result is no smaller than the fitted size on
  // either side. For 4000 x 3000 and a box of 256 the fitted size is 256 x 192; 1/8 gives 500 x
  // 375, which covers it, so the later resize only has to shrink.
  for (int i = 0; i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    if (TJSCALED(width, f) < wanted.width || TJSCALED(height, f) < wanted.height) continue;
    // Cross-multiplying compares the fractions without rounding: 1/8 beats 1/4 because 1 * 4 < 1 *
    // 8.
    if (f.num * best.denom < best.num * f.denom) best = f;
  }
  Result<RgbaImage> image = blank_image(TJSCALED(width, best), TJSCALED(height, best), limits);
  if (!image) return image;
  // Only a fatal error drops the picture. After a warning, such as for data that ends early, the
  // pixels decoded so far are kept.
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), image->pixels.data(), image->width, 0, image->height,
                    TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL)
    return fail(std::string("jpeg: ") + tjGetErrorStr2(tj.get()));
  return image;
}

namespace {

// ---- PNG through libpng's simplified reader (every format to 8-bit straight RGBA).
Result<RgbaImage> finish_png(png_image& png, const DecodeLimits& limits) {
  // Both begin calls leave their result unread, because a failure is recorded in the png_image and
  // caught here.
  if (PNG_IMAGE_FAILED(png)) return fail(std::string("png: ") + png.message);
  Result<RgbaImage> image = blank_image(png.width, png.height, limits);
  if (!image) {
    // png_image_finish_read releases the reader's state itself, so only this early return has to
    // free it.
    png_image_free(&png);
    return image;
  }
  // The format must be set before the read: it makes libpng write four bytes per pixel, which is
  // what blank_image allocated. A row stride of 0 means rows without padding.
  png.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) return fail(std::string("png: ") + png.message);
  return image;
}

Result<RgbaImage> decode_png_file(int fd, const DecodeLimits& limits) {
  // The FILE takes over fd, and fclose closes both when this function returns. Only when fdopen
  // fails is fd still open on its own.
  std::unique_ptr<FILE, int (*)(FILE*)> file(::fdopen(fd, "rb"), std::fclose);
  if (!file) {
    ::close(fd);
    return fail("png: " + os_error_text(errno));
  }
  png_image png{};
  // libpng refuses a png_image whose version field is not set, and the rest must start as zero.
  png.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_stdio(&png, file.get());
  return finish_png(png, limits);
}

// ---- WebP
Result<RgbaImage> decode_webp(std::span<const unsigned char> bytes, const DecodeLimits& limits) {
  int width = 0, height = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &width, &height)) return fail("webp: not a WebP image");
  // The buffer has to exist before decoding, because WebP writes straight into it with rows of
  // width * 4 bytes.
  Result<RgbaImage> image = blank_image(width, height, limits);
  if (!image) return image;
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image->pixels.data(), image->pixels.size(), width * 4))
    return fail("webp: cannot decode");
  return image;
}

// ---- TIFF: libtiff's RGBA reader gives premultiplied pixels.
int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  auto* out = static_cast<std::string*>(user);
  // Only the first message is kept, as later ones tend to follow from it. Returning 1 tells
  // libtiff the message is handled, so its global handler is not called.
  if (out->empty()) *out = std::string(module ? module : "tiff") + ": " + text;
  return 1;
}
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

Result<RgbaImage> decode_tiff(int fd, const std::string& path, const DecodeLimits& limits) {
  // Declared before the handle so that it is destroyed after it: the error handler holds a pointer
  // to this string for as long as the TIFF is open.
  std::string error;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  // This caps each single allocation inside libtiff, which check_dimensions does not cover.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_bytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
  // Once open, the handle owns fd and TIFFClose closes it. If the open fails, fd is still ours and
  // has to be closed by hand.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFFdOpenExt(fd, path.c_str(), "r", options.get()), TIFFClose);
  if (!tif) {
    ::close(fd);
    return fail(error.empty() ? "tiff: cannot open" : error);
  }
  // Both start at 0, so a missing tag ends in the empty picture error from blank_image.
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  Result<RgbaImage> image = blank_image(width, height, limits);
  if (!image) return image;
  // The raster shares the image's own buffer, one 32-bit value per pixel, so no second copy is
  // needed.
  auto* raster = reinterpret_cast<std::uint32_t*>(image->pixels.data());
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster, ORIENTATION_TOPLEFT, 0))
    return fail(error.empty() ? "tiff: cannot decode" : error);
  unsigned char* p = image->pixels.data();
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i, p += 4) {
    // The value must be read in full before p is written, since both name the same four bytes.
    const std::uint32_t v = raster[i];
    const unsigned a = TIFFGetA(v);
    unsigned c[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
    // Undoes the premultiplication, with a / 2 added for rounding: a colour of 64 at alpha 128
    // becomes (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, so
    // both are skipped. The cap handles a colour larger than its alpha.
    for (unsigned& x : c)
      if (a != 0 && a != 255) x = std::min(255u, (x * 255 + a / 2) / a);
    p[0] = static_cast<unsigned char>(c[0]);
    p[1] = static_cast<unsigned char>(c[1]);
    p[2] = static_cast<unsigned char>(c[2]);
    p[3] = static_cast<unsigned char>(a);
  }
  return image;
}

// ---- GIF, BMP and TGA: stb_image (no maintained library of their own here).
Result<RgbaImage> decode_stb(std::span<const unsigned char> bytes, const DecodeLimits& limits) {
  const auto size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // Only the header is read here, so the size limits apply before stb_image allocates anything.
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) return fail(std::string("image: ") + stbi_failure_reason());
  if (Status ok = check_dimensions(width, height, limits); !ok) return fail(ok.error());
  // The final 4 asks for RGBA whatever the file holds; channels still reports the file's own
  // count.
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4),
                                                         stbi_image_free);
  if (!pixels) return fail(std::string("image: ") + stbi_failure_reason());
  RgbaImage image{width, height, {}};
  image.pixels.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
  return image;
}

// ---- ICO: the directory picks the largest entry; PNG entries go to libpng, bitmap entries to
// stb_image behind a file header (their height counts the mask too).
std::uint32_t le(std::span<const unsigned char> b, std::size_t at, int n) {
  std::uint32_t v = 0;
  // Walks from the last byte to the first, so the bytes 0x34 0x12 give 0x1234. There is no bounds
  // check: callers must make sure that at + n lies within the span.
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + i];
  return v;
}

Result<RgbaImage> decode_ico(std::span<const unsigned char> bytes, const DecodeLimits& limits) {
  // The length is tested first, because le would otherwise read past the end of a short file.
  if (bytes.size() < 6 || le(bytes, 0, 2) != 0 || le(bytes, 2, 2) != 1) return fail("ico: not an icon");
  const std::uint32_t count = le(bytes, 4, 2);
  std::span<const unsigned char> best;
  std::uint32_t best_area = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The directory follows the 6-byte header in entries of 16 bytes, so entry 2 starts at 38.
    const std::size_t at = 6 + std::size_t(i) * 16;
    if (at + 16 > bytes.size()) return fail("ico: truncated");
    // A side is stored in one byte, and 0 stands for 256.
    const std::uint32_t w = bytes[at] ? bytes[at] : 256, h = bytes[at + 1] ? bytes[at + 1] : 256;
    const std::uint32_t size = le(bytes, at + 8, 4), offset = le(bytes, at + 12, 4);
    // The offset is tested before it is subtracted, so the difference cannot wrap. Entries under
    // 40 bytes are skipped, which keeps the header reads below, up to byte 36, within the data. A
    // bad entry does not fail the whole icon.
    if (offset > bytes.size() || size > bytes.size() - offset || size < 40) continue;
    // The strict comparison keeps the first of several entries with the same area.
    if (w * h > best_area) {
      best_area = w * h;
      best = bytes.subspan(offset, size);
    }
  }
  if (best.empty()) return fail("ico: no usable image");
  static constexpr unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (best.size() >= 8 && std::memcmp(best.data(), PNG_SIGNATURE, 8) == 0) return decode_png_memory(best, limits);
  // The first 14 bytes are left for the file header that an icon's bitmap lacks; put fills in the
  // fields below and the others stay zero.
  std::vector<unsigned char> bmp(14 + best.size());
  std::memcpy(bmp.data() + 14, best.data(), best.size());
  const auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  const std::uint32_t header = le(best, 0, 4), bits = le(best, 14, 2), colours = le(best, 32, 4);
  // Read as signed, so halving keeps the sign: 64 becomes 32, and -64 becomes -32.
  const auto height = static_cast<std::int32_t>(le(best, 8, 4));
  put(0, 'B' | ('M' << 8), 2);
  put(2, static_cast<std::uint32_t>(bmp.size()), 4);
  // Up to 8 bits a pixel uses a palette of 4-byte colours, and a count of 0 means the full set.
  // With 8 bits and a 40-byte header that is 1024 bytes, so the pixels start at 14 + 40 + 1024 =
  // 1078.
  const std::uint32_t palette = bits <= 8 ? (colours ? colours : 1u << bits) * 4 : 0;
  put(10, 14 + header + palette, 4);
  put(14 + 8, static_cast<std::uint32_t>(height / 2), 4);
  return decode_stb(bmp, limits);
}

using MemoryDecoder = Result<RgbaImage> (*)(std::span<const unsigned char>, const DecodeLimits&);

// read_whole closes fd whether it succeeds or fails, so the decoder sees only bytes and nothing is
// left to close here.
Result<RgbaImage> decode_from_memory(int fd, MemoryDecoder decode, const DecodeLimits& limits) {
  Result<std::vector<unsigned char>> bytes = read_whole(fd, limits.max_bytes);
  if (!bytes) return fail(bytes.error());
  return decode(*bytes, limits);
}

}  // namespace

Result<int> open_regular_file(const std::string& path) {
  struct stat st{};
  // The type is checked before the open, because opening a device or a FIFO can itself have
  // effects.
  if (::stat(path.c_str(), &st) != 0) return fail(path + ": " + os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + ": not a regular file");
  // Non-blocking, so a file swapped for a FIFO after the stat cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail(path + ": " + os_error_text(errno));
  // The path may name another file by now, so the check is repeated on the descriptor that was
  // actually opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(path + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller owns the descriptor and must close it or hand it on.
  return fd;
}

// Takes ownership of fd and closes it on every path. The size from fstat allows an early refusal
// and one reservation, but the limit is checked again for each chunk because the file may grow or
// report size 0.
Result<std::vector<unsigned char>> read_whole(int fd, std::size_t max_bytes) {
  std::vector<unsigned char> bytes;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
      ::close(fd);
      return fail("file too large to decode");
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  unsigned char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first, since close may overwrite it.
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      ::close(fd);
      return fail("file too large to decode");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

Result<RgbaImage> decode_png_memory(std::span<const unsigned char> bytes, const DecodeLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // The bytes are only borrowed, so they must stay alive until finish_png returns.
  png_image_begin_read_from_memory(&png, bytes.data(), bytes.size());
  return finish_png(png, limits);
}

// The extension is compared exactly, so it must be lower case and without the dot. Each decoder
// branch takes over fd; only the fall-through at the end closes it here. The box matters to JPEG
// alone: other formats come back at full size, and even a JPEG may be larger than the box, so
// callers fit the result themselves.
Result<RgbaImage> decode_image(const std::string& path, std::string_view ext, int box, const DecodeLimits& limits) {
  Result<int> fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  if (ext == "png") return decode_png_file(*fd, limits);
  if (ext == "tif" || ext == "tiff") return decode_tiff(*fd, path, limits);
  if (ext == "jpg" || ext == "jpeg") {
    Result<std::vector<unsigned char>> bytes = read_whole(*fd, limits.max_bytes);
    if (!bytes) return fail(bytes.error());
    return decode_jpeg_memory(*bytes, box, limits);
  }
  if (ext == "webp") return decode_from_memory(*fd, decode_webp, limits);
  if (ext == "ico") return decode_from_memory(*fd, decode_ico, limits);
  if (ext == "gif" || ext == "bmp" || ext == "tga") return decode_from_memory(*fd, decode_stb, limits);
  ::close(*fd);
  return fail("image: no decoder for ." + std::string(ext));
}

}  // namespace bl
