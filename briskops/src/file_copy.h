// Internal: one file or link copied onto a target path through a temporary sibling.
#pragma once
#include "core/result.h"

#include <string>
#include <vector>

enum class CopiedKind { File, Link };

// Copies `src` onto `dst`, replacing `dst` only once the copy is complete: the data goes to a
// hidden sibling that is renamed over `dst`. A link is copied as a link. A regular file keeps
// its modification time and permission bits and is copied by reflink, copy_file_range or
// read/write, the first that works. Other kinds of files are refused. `buffer` is reused by
// the read/write path.
Result<CopiedKind> copy_entry(const std::string& src, const std::string& dst, std::vector<char>& buffer);
