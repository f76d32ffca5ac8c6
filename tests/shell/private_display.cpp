#include "private_display.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/launch.h"
#include "support/wait.h"

// Xlib last: its macros (Status, None) must not meet the project's names.
#include <X11/Xlib.h>

namespace bl {

namespace {

pid_t lock_owner(const std::string& lock) {
  std::ifstream in(lock);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

}  // namespace

PrivateDisplay::PrivateDisplay(const std::string& log, const std::string& screen) {
  const auto xvfb = find_program("Xvfb", std::getenv("PATH") ? std::getenv("PATH") : "");
  if (!xvfb) return;
  for (int n = 100 + ::getpid() % 800, tries = 0; tries < 40 && !ready; ++n, ++tries) {
    const std::string name = ":" + std::to_string(n);
    if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0 ||
        ::access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0)
      continue;
    // -noreset: without it the probe's closing connection resets the server, which then
    // refuses the window's connection opened right after.
    server = ServerProcess({*xvfb, name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, log);
    // Ours only when the lock names our server: another test may have taken the number first.
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    ready = wait_until([&] {
      Display* d = XOpenDisplay(name.c_str());
      if (d) XCloseDisplay(d);
      return d != nullptr;
    }) && lock_owner(lock) == server.pid();
    if (ready) ::setenv("DISPLAY", name.c_str(), 1);
    else server.stop();
  }
}

}  // namespace bl
