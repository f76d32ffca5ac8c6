/*
 * Makes the input for the viewer tests: a synthetic picture, writers that store it in several
 * image formats, and DNG, PNG and PDF data put together by hand. gradient supplies the pixels for
 * the picture writers, while write_dng computes its own. The write functions create the file
 * themselves, whereas the PNG and PDF builders return the bytes for the caller to store.
 */
#include "fixtures.h"

#include <stb_image_write.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace bl {

// Each pixel records its own position, so a test can work out the expected colour: x = 200, y = 10
// gives 200, 10, 128. Red and green keep only the low 8 bits, so x = 300 reads as 44.
RgbaImage gradient(int w, int h, unsigned char alpha) {
  RgbaImage image{w, h, std::vector<unsigned char>(std::size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &image.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = 128;
      p[3] = alpha;
    }
  return image;
}

void write_png(const std::string& path, const RgbaImage& image) {
  // The last argument is the length of a row in bytes, four for each pixel.
  if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4))
    throw std::runtime_error("png write");
}
void write_jpeg(const std::string& path, const RgbaImage& image) {
  // JPEG stores no alpha and is lossy at quality 90, so tests compare its colours with a
  // tolerance.
  if (!stbi_write_jpg(path.c_str(), image.width, image.height, 4, image.pixels.data(), 90))
    throw std::runtime_error("jpeg write");
}
void write_bmp(const std::string& path, const RgbaImage& image) {
  if (!stbi_write_bmp(path.c_str(), image.width, image.height, 4, image.pixels.data())) throw std::runtime_error("bmp write");
}

void write_webp(const std::string& path, const RgbaImage& image) {
  uint8_t* out = nullptr;
  // Lossless, so the colours can be compared closely. The encoder allocates the buffer itself, and
  // it has to go back through WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), image.width, image.height, image.width * 4, &out);
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(size));
  WebPFree(out);
}

void write_tiff(const std::string& path, const RgbaImage& image) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // The layout fields must be set before the first scanline is written, because libtiff derives
  // the length of a row from them.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Marks the fourth sample as alpha that is not multiplied into the colours, which is how
  // gradient stores them.
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (int y = 0; y < image.height; ++y)
    TIFFWriteScanline(tif, const_cast<unsigned char*>(&image.pixels[std::size_t(y) * image.width * 4]), y, 0);
  TIFFClose(tif);
}

void write_dng(const std::string& path, int w, int h) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  static const uint8_t version[4] = {1, 4, 0, 0};
  static const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  // Three full samples for each pixel and no mosaic, so a row holds w * 3 values of 16 bits.
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // LinearRaw
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_MAKE, "Test");
  TIFFSetField(tif, TIFFTAG_MODEL, "Linear");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Test Linear");
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  std::vector<uint16_t> row(std::size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Spreads x over the 16-bit range. Since x stays below w the value always fits: with w = 640
      // the last column gives 639 * 65535 / 640 = 65432.
      row[x * 3] = static_cast<uint16_t>(x * 65535 / w);
      row[x * 3 + 1] = static_cast<uint16_t>(y * 65535 / h);
      row[x * 3 + 2] = 20000;
    }
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

namespace {
// Appends one PNG chunk: length, type, data and checksum. The length counts the data alone, while
// the checksum covers type and data, so the two are taken from different strings.
void chunk(std::string& out, const char* type, const std::string& data) {
  const auto be = [&](uint32_t v) {
    // Highest byte first, as PNG requires: 258 is written as 0, 0, 1, 2.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
  };
  be(static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  be(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}
}  // namespace

std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xff);
  // The length is needed because of the zero bytes, without it the string would end after two.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  chunk(out, "IHDR", ihdr);
  const char zeros[64] = {};
  // compressBound gives the worst case. compress then sets size to the bytes really used, and the
  // rest is cut off below. The 64 zeros are far less than a large picture needs, so only the
  // header is meaningful.
  uLongf size = compressBound(sizeof zeros);
  std::string z(size, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(zeros), sizeof zeros);
  chunk(out, "IDAT", z.substr(0, size));
  chunk(out, "IEND", "");
  return out;
}

std::string one_page_pdf(int w, int h, int rotate, std::string_view content) {
  // An object's number is its position plus one, and the references between them (2 0 R to 5 0 R)
  // rely on it. Changing the order means changing the references.
  const std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Rotate {} /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  w, h, rotate),
      fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, as the table has to hold the byte position where each
    // one starts.
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  // One more than the number of objects, because entry 0 is the head of the free list.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // An entry must be exactly 20 bytes long, which is why the offset is padded to ten digits and a
  // space precedes the line break.
  for (std::size_t o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return pdf;
}

}  // namespace bl
