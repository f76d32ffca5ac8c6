// Times our thumbnails of 200 JPEGs of 4000 x 3000 at the large-icon size (112) against
// vipsthumbnail and ImageMagick's `convert -thumbnail` doing the same, each with four
// workers like the thumbnail cache, and prints the ratios and the peak memory of one worker.
// Usage: thumb_bench [folder for the temporary files, default $TMPDIR or /tmp] [count, default 200]
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Runs job(i) for every i below count on WORKERS threads; seconds of wall time.
double timed(std::size_t count, const std::function<bool(std::size_t)>& job) {
  std::atomic<std::size_t> next = 0;
  std::atomic<bool> ok = true;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < WORKERS; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;)
        if (!job(i)) ok = false;
    });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!ok) fmt::print("  (some runs failed)\n");
  return seconds;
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
  const char* tmp = std::getenv("TMPDIR");
  const fs::path root = fs::path(argc > 1 ? argv[1] : tmp ? tmp : "/tmp") / fmt::format("thumb_bench_{}", ::getpid());
  const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 200;
  fs::create_directories(root / "vips");
  fs::create_directories(root / "magick");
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

  const double ours = timed(count, [&](std::size_t i) {
    const auto thumb = bl::image_thumbnail(files[i], "jpg", SIZE, {});
    return thumb && std::max(thumb->width, thumb->height) == SIZE;
  });
  const double vips = timed(count, [&](std::size_t i) {
    return run_tool({"/usr/bin/vipsthumbnail", files[i], "-s", std::to_string(SIZE), "-o",
                     (root / "vips" / "%s.png").string()});
  });
  const double magick = timed(count, [&](std::size_t i) {
    return run_tool({"/usr/bin/convert", files[i], "-thumbnail", fmt::format("{0}x{0}", SIZE),
                     (root / "magick" / fmt::format("{}.png", i)).string()});
  });
  fmt::print("{} thumbnails at {} px, {} workers each:\n", count, SIZE, WORKERS);
  fmt::print("  brisklane        {:7.2f} s  {:6.1f} ms each\n", ours, 1000 * ours / count);
  fmt::print("  vipsthumbnail    {:7.2f} s  ratio {:.2f}x (target <= 1.0x)\n", vips, ours / vips);
  fmt::print("  convert          {:7.2f} s  ratio {:.2f}x\n", magick, ours / magick);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
