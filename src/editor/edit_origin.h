// Owns: where an edited file came from (a local file, a server file, an archive entry), the
// record the application's tasks carry without the editor's own.
// Does not: edit, load or save (editor/editor.h does).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"
#include "remote/remote.h"

namespace bl {

struct RemoteOrigin {
  RemoteParams params;
  std::string remote_path;
  Side side = Side::Left;
};
// Where the edited file came from: none is a local file.
struct EditOrigin {
  enum class Kind : std::uint8_t { Local, Remote, Archive };
  Kind kind = Kind::Local;
  std::optional<RemoteOrigin> remote = std::nullopt;  // Remote only
};

}  // namespace bl
