// Owns: reading a whole file and replacing a whole file so that a crash or a full disk never
// leaves it truncated. Does not: create folders or resolve links (a link is replaced itself).
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace bl {

// Writes `content` to a temporary sibling, syncs it, gives it `mode` and renames it over
// `path`. On failure `path` keeps its previous content and the sibling is removed. The sibling
// is `sibling_prefix` (default ".<name>"), a dot and six random letters, created exclusively.
Status write_file_atomic(const std::string& path, std::string_view content, mode_t mode = 0600,
                         std::string_view sibling_prefix = {});

// Removes the temporary siblings that a write_file_atomic of `path` left when the process was
// killed mid-write: regular files of this user named as that function names them, nothing else.
void remove_stale_siblings(const std::string& path);

// The whole content of a regular file (a folder or another kind of object is a failure).
Result<std::string> read_whole_file(const std::string& path);

}  // namespace bl
