// Pictures written by the tests with the encoders of the libraries the decoders use.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "view/view.h"

namespace bl {

// A w x h picture whose pixel (x, y) is (x, y, 128, alpha) modulo 256.
RgbaImage gradient(int w, int h, unsigned char alpha = 255);

void write_png(const std::string& path, const RgbaImage& image);
void write_jpeg(const std::string& path, const RgbaImage& image);
void write_bmp(const std::string& path, const RgbaImage& image);
void write_webp(const std::string& path, const RgbaImage& image);
// With unassociated alpha, which libtiff's reader hands back premultiplied.
void write_tiff(const std::string& path, const RgbaImage& image);
// A linear (demosaiced) DNG of 16-bit RGB samples.
void write_dng(const std::string& path, int w, int h);
// A PNG whose header claims w x h, with a few bytes of pixel data.
std::string png_header_only(std::uint32_t w, std::uint32_t h);
// A one-page PDF with a MediaBox of w x h points and /Rotate rotate, drawn by `content` (the
// font /F1 is Helvetica).
std::string one_page_pdf(int w, int h, int rotate, std::string_view content = "0 0 1 rg 10 10 50 50 re f");

// Records every upload and release.
struct FakeTextures : TextureFactory {
  std::vector<Texture> created;
  std::vector<std::uintptr_t> destroyed;
  Texture create_rgba(std::span<const unsigned char>, int width, int height) override {
    created.push_back({created.size() + 1, width, height});
    return created.back();
  }
  void destroy(const Texture& texture) override { destroyed.push_back(texture.id); }
};

}  // namespace bl
