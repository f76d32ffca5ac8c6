// Times our thumbnails of 200 JPEGs of 4000 x 3000 at the large-icon size (112), written as
// PNG files, against vipsthumbnail and ImageMagick's `mogrify -thumbnail` doing the same work,
// each with four workers like the thumbnail cache (four threads for ours, four processes each
// given a quarter of the images for the tools), and our thumbnails kept in memory as the cache
// keeps them; prints the ratios and the peak memory of one worker.
#include "bench_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "viewer/viewer.h"

namespace bl {

namespace {
namespace fs = std::filesystem;

constexpr int WIDTH = 4000, HEIGHT = 3000, SIZE = 112, WORKERS = 4;

// A photo-like picture: smooth gradients with noise, so the encoder works as on a real photo.
void write_photo(const fs::path& path, std::mt19937& rng) {
  std::vector<unsigned char> rgb(std::size_t(WIDTH) * HEIGHT * 3);
  std::uniform_int_distribution<int> noise(-12, 12);
  const int shift = static_cast<int>(rng() % 256);
  for (int y = 0; y < HEIGHT; ++y)
    for (int x = 0; x < WIDTH; ++x) {
      unsigned char* p = &rgb[(std::size_t(y) * WIDTH + x) * 3];
      p[0] = static_cast<unsigned char>(std::clamp((x * 255 / WIDTH + shift) % 256 + noise(rng), 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp(y * 255 / HEIGHT + noise(rng), 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp(((x + y) / 40 % 2) * 160 + noise(rng), 0, 255));
    }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), WIDTH, 0, HEIGHT, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
  tjFree(jpeg);
  tjDestroy(tj);
}

constexpr std::string_view ROWS =
    "usage: thumb_bench [--rounds N] [--count N] [FOLDER]\n"
    "\n"
    "Makes N JPEGs of 4000 x 3000 (--count, default 200) in a new folder inside FOLDER (an\n"
    "existing folder; default $TMPDIR or /tmp), prints the peak memory of one worker, times this\n"
    "row and removes them again:\n"
    "  thumbnails  each image to a 112 px thumbnail written as PNG, four workers, against\n"
    "              vipsthumbnail (target <= 1.0x) and mogrify -thumbnail, four processes each\n"
    "              given a quarter of the images; and ours kept in memory as the cache does\n";

// Runs job(i) for every i below count on WORKERS threads; whether every job succeeded.
bool on_workers(std::size_t count, const std::function<bool(std::size_t)>& job) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> ok = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < WORKERS; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;)
        if (!job(i)) ok = false;
    });
  for (auto& t : threads) t.join();
  return ok;
}

// One thumbnail as our cache makes it, written as a PNG file when `png` is not empty.
bool our_thumbnail(const std::string& file, const std::string& png) {
  const std::optional<RgbaImage> thumb = image_thumbnail(file, "jpg", SIZE, {});
  if (!thumb || std::max(thumb->width, thumb->height) != SIZE) return false;
  if (png.empty()) return true;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(thumb->width);
  image.height = static_cast<png_uint_32>(thumb->height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, png.c_str(), 0, thumb->pixels.data(), 0, nullptr) != 0;
}

// A tool run once per worker on its quarter of the images: `options`, then the files.
bool tool_in_batches(const std::vector<std::string>& options, const std::vector<std::string>& files) {
  return on_workers(WORKERS, [&](std::size_t worker) {
    std::vector<std::string> argv = options;
    for (std::size_t i = worker; i < files.size(); i += WORKERS) argv.push_back(files[i]);
    return run_tool(argv);
  });
}

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return 0;
}

}  // namespace

}  // namespace bl

using namespace bl;

int main(int argc, char** argv) {
  const BenchArgs args =
      check_bench_args(argc, argv, rounds_help(ROWS, "  --count N   images (at least 4)\n"), {"rounds", "count"}, 1);
  const int rounds = args.number("rounds", 5, 5);
  const auto count = static_cast<std::size_t>(args.number("count", 200, WORKERS));
  const ScratchFolder scratch(args.plain.empty() ? std::nullopt : std::optional(args.plain[0]), "thumb_bench");
  if (scratch.path.empty()) return 1;
  const fs::path& root = scratch.path;
  for (const char* tool : {"ours", "vips", "magick"}) fs::create_directories(root / tool);
  std::vector<std::string> files(count);
  fmt::print("making {} JPEGs of {} x {} in {}\n", count, WIDTH, HEIGHT, root.string());
  {
    std::vector<std::thread> makers;
    std::atomic<std::size_t> next = 0;
    for (int t = 0; t < 8; ++t)
      makers.emplace_back([&, t] {
        std::mt19937 rng(static_cast<unsigned>(t));
        for (std::size_t i; (i = next++) < count;) {
          files[i] = (root / fmt::format("photo_{:03}.jpg", i)).string();
          write_photo(files[i], rng);
        }
      });
    for (auto& t : makers) t.join();
  }

  // One worker's peak: a child process decodes a few thumbnails after noting where it started.
  std::fflush(stdout);  // the child must not print this process's lines again
  const pid_t child = ::fork();
  if (child == 0) {
    const long before = status_kib("VmHWM:");
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 20); ++i) (void)bl::image_thumbnail(files[i], "jpg", SIZE, {});
    const long after = status_kib("VmHWM:");
    fmt::print("peak memory of one worker: {:.1f} MiB above its start\n", double(after - before) / 1024);
    std::fflush(stdout);
    std::_Exit(0);
  }
  ::waitpid(child, nullptr, 0);

  const std::string size = std::to_string(SIZE);
  const auto ours_png = (root / "ours").string();
  timed_row(fmt::format("{} thumbnails at {} px as PNG files", count, SIZE), rounds,
            {"ours", [&] {
               return on_workers(count, [&](std::size_t i) {
                 return our_thumbnail(files[i], fmt::format("{}/photo_{:03}.png", ours_png, i));
               });
             }},
            {{"vipsthumbnail", [&] {
                return tool_in_batches({"vipsthumbnail", "-s", size, "-o", (root / "vips" / "%s.png").string()}, files);
              }, 1.0},
             {"mogrify -thumbnail", [&] {
                return tool_in_batches({"mogrify", "-path", (root / "magick").string(), "-thumbnail", size + "x" + size,
                                        "-format", "png"}, files);
              }},
             {"ours in memory, no PNG", [&] {
                return on_workers(count, [&](std::size_t i) { return our_thumbnail(files[i], ""); });
              }}});
  return 0;
}
