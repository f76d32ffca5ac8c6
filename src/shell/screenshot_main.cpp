// brisklane_screenshot --frames N --out FILE.png [program arguments...]
// Runs the real window for N frames (default 10) and writes the last frame as a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/program.h"

namespace bl {

int program_main(int argc, char** argv) {
  RunLimits limits{10, "screenshot.png"};
  std::vector<std::string> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--frames" && i + 1 < argc) limits.max_frames = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--out" && i + 1 < argc) limits.screenshot_png = argv[++i];
    else args.push_back(arg);
  }
  return run_program(args, limits);
}

}  // namespace bl

int main(int argc, char** argv) { return bl::program_main(argc, argv); }
