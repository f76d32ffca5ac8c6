// An X server of one test's own: windows, pointer moves and focus changes of tests running
// beside it on the shared display would take its grab, cover its targets or release its keys.
#pragma once
#include <string>

#include "support/server_process.h"

namespace bl {

struct PrivateDisplay {
  ServerProcess server;
  bool ready = false;  // set: DISPLAY names this server for the rest of the process
  explicit PrivateDisplay(const std::string& log, const std::string& screen = "1280x1024x24");
};

}  // namespace bl
