// Camera RAW files through LibRaw: the embedded preview when it is big enough, else a
// half-size development.
#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "viewer/internal.h"

namespace bl {
namespace {

// Passed to the decoding thread in place of the default stack size: 128 MiB.
constexpr std::size_t RAW_STACK_BYTES = 128u * 1024 * 1024;

// LibRaw's flip: 3 turns half way, 5 a quarter counter-clockwise, 6 a quarter clockwise.
RgbaImage apply_flip(RgbaImage image, int flip) {
  // Other values, 0 among them, hand the picture back as it is.
  if (flip != 3 && flip != 5 && flip != 6) return image;
  const int w = image.width, h = image.height;
  const bool quarter = flip != 3;
  // A quarter turn swaps the sides. For a 3 by 2 picture and flip 6 the result is 2 by 3, and the
  // top left pixel lands at x = 2 - 1 - 0 = 1, y = 0, the top right.
  RgbaImage out{quarter ? h : w, quarter ? w : h, std::vector<unsigned char>(image.pixels.size())};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int nx = w - 1 - x, ny = h - 1 - y;              // 3
      if (flip == 5) nx = y, ny = w - 1 - x;           // counter-clockwise
      if (flip == 6) nx = h - 1 - y, ny = x;           // clockwise
      std::copy_n(&image.pixels[(std::size_t(y) * w + x) * 4], 4, &out.pixels[(std::size_t(ny) * out.width + nx) * 4]);
    }
  return out;
}

// Expects width * height * 3 packed bytes at `rgb` and does not check it; the callers compare the
// length first.
RgbaImage rgba_of(const unsigned char* rgb, int width, int height) {
  RgbaImage out{width, height, std::vector<unsigned char>(std::size_t(width) * height * 4)};
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
    std::copy_n(rgb + i * 3, 3, &out.pixels[i * 4]);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

// None is no error here: it sends the caller on to the slower development.
std::optional<RgbaImage> embedded_preview(LibRaw& raw, int box, const DecodeLimits& limits) {
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  // The longer side decides, so a preview of 1620 by 1080 serves a box of 1600 but not one of
  // 1700.
  if (std::max(thumb.twidth, thumb.theight) < box || !thumb.thumb) return std::nullopt;
  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
    Result<RgbaImage> image = decode_jpeg_memory(
        {reinterpret_cast<const unsigned char*>(thumb.thumb), thumb.tlength}, box, limits);
    if (image) return std::move(*image);
    return std::nullopt;
  }
  // A plain bitmap is copied straight from LibRaw's buffer, so its length must cover three bytes
  // for every pixel.
  if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3 &&
      thumb.tlength >= std::size_t(thumb.twidth) * thumb.theight * 3)
    return rgba_of(reinterpret_cast<const unsigned char*>(thumb.thumb), thumb.twidth, thumb.theight);
  return std::nullopt;
}

// LibRaw's order is fixed: unpack the sensor data, process it, then make the picture in memory.
// Each step works on what the one before left in `raw`.
Result<RgbaImage> developed(LibRaw& raw, const DecodeLimits& limits) {
  if (const int rc = raw.unpack(); rc != LIBRAW_SUCCESS) return fail(libraw_strerror(rc));
  if (const int rc = raw.dcraw_process(); rc != LIBRAW_SUCCESS) return fail(libraw_strerror(rc));
  int rc = 0;
  // The picture is LibRaw's own allocation and has to go back through dcraw_clear_mem, on the
  // failing returns too.
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(raw.dcraw_make_mem_image(&rc),
                                                                                      LibRaw::dcraw_clear_mem);
  if (!image) return fail(libraw_strerror(rc));
  // rgba_of reads three 8-bit samples a pixel, so any other layout is refused.
  if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8) return fail("raw: unexpected output");
  if (Status ok = check_dimensions(image->width, image->height, limits); !ok) return fail(ok.error());
  if (image->data_size < std::size_t(image->width) * image->height * 3) return fail("raw: short output");
  return rgba_of(image->data, image->width, image->height);
}

}  // namespace

// Opens the file, checks the sizes from its header, takes the embedded or the developed picture,
// shrinks it to the box and drops alpha.
Result<RgbImage> raw_preview_worker(const std::string& path, std::uint64_t max_width, std::uint64_t max_height,
                                    const DecodeLimits& limits) {
  Result<int> fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  // LibRaw reads from this buffer without copying it, so `bytes` is declared before `raw` and is
  // destroyed after it.
  Result<std::vector<unsigned char>> bytes = read_whole(*fd, limits.max_bytes);
  if (!bytes) return fail(bytes.error());
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  // Both settings act on the development only: half the width and height, and the 8 bits a sample
  // that developed() insists on.
  raw->imgdata.params.half_size = 1;
  raw->imgdata.params.output_bps = 8;
  if (const int rc = raw->open_buffer(bytes->data(), bytes->size()); rc != LIBRAW_SUCCESS) return fail(libraw_strerror(rc));
  const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
  // The sensor buffer (16 bits a sample) and the half-size picture must both fit the limits.
  if (std::uint64_t(sizes.raw_width) * sizes.raw_height * 2 > limits.max_bytes)
    return fail("raw: sensor exceeds the size limit");
  if (Status ok = check_dimensions(std::max(1, sizes.width / 2), std::max(1, sizes.height / 2), limits); !ok)
    return fail(ok.error());

  // Capped at 2^30 so that the larger of the two 64-bit limits fits an int.
  const int box = static_cast<int>(std::min<std::uint64_t>(std::max(max_width, max_height), 1u << 30));
  std::optional<RgbaImage> picture = embedded_preview(*raw, box, limits);
  // Only the embedded preview is turned here; LibRaw already turns what it develops.
  if (picture) picture = apply_flip(std::move(*picture), sizes.flip);
  if (!picture) {
    Result<RgbaImage> full = developed(*raw, limits);
    if (!full) return fail(full.error());
    picture = std::move(*full);
  }
  // The 1.0 keeps small pictures from being enlarged. 3000 by 2000 in a 300 by 300 box gives
  // min(1, 0.1, 0.15) = 0.1, so 300 by 200.
  const double ratio = std::min({1.0, double(max_width) / picture->width, double(max_height) / picture->height});
  // A very narrow picture could round to 0, so each side keeps at least one pixel.
  const PixelSize to{std::max(1, int(std::round(picture->width * ratio))), std::max(1, int(std::round(picture->height * ratio)))};
  if (to.width != picture->width || to.height != picture->height) picture = resize_rgba(*picture, to);

  RgbImage out{std::uint64_t(picture->width), std::uint64_t(picture->height), {}};
  out.pixels.resize(std::size_t(picture->width) * picture->height * 3);
  for (std::size_t i = 0; i < std::size_t(picture->width) * picture->height; ++i)
    std::copy_n(&picture->pixels[i * 4], 3, &out.pixels[i * 3]);
  return out;
}

std::optional<RgbaImage> rgba_from_rgb(const RgbImage& rgb) {
  if (rgb.width == 0 || rgb.height == 0 || rgb.width > (1u << 30) || rgb.height > (1u << 30)) return std::nullopt;
  // Dividing instead of multiplying avoids overflow. For 10 by 10 pixels, 299 bytes give 99, then
  // 9, which is below 10 and refused; 300 bytes pass.
  if (rgb.pixels.size() / 3 / rgb.width < rgb.height) return std::nullopt;
  return rgba_of(rgb.pixels.data(), static_cast<int>(rgb.width), static_cast<int>(rgb.height));
}

// Blocks the caller until the decode ends. Any failure, a thrown one included, comes back as none
// without its message.
std::optional<RgbaImage> run_raw_decode_thread(const std::string& path, std::uint64_t max_width,
                                               std::uint64_t max_height, const DecodeLimits& limits) {
  return run_on_thread_and_wait<RgbaImage>(
      [path, max_width, max_height, limits]() -> std::optional<RgbaImage> {
        Result<RgbImage> rgb = raw_preview_worker(path, max_width, max_height, limits);
        if (!rgb) return std::nullopt;
        return rgba_from_rgb(*rgb);
      },
      RAW_STACK_BYTES);
}

}  // namespace bl
