// Owns: the changes made to local folders for the user that must never replace what is
// already there: a new folder, a new empty file, a rename.
// Does not: copy, move across file systems or delete (the copy engine and the trash do).
#pragma once
#include <string>

#include "core/result.h"

namespace bl {

// 0, or the errno of renaming `from` to `to` without ever replacing `to` (EEXIST when the
// name is taken). Where the file system lacks RENAME_NOREPLACE a file goes by hard link and
// unlink, and a folder is renamed after checking that the name is free.
int rename_no_replace(const std::string& from, const std::string& to);

// rename_no_replace with its failure as the system's text.
Status rename_no_replace_status(const std::string& from, const std::string& to);

Status create_folder(const std::string& path);

// Never opens, truncates or replaces an existing entry, a link included.
Status create_empty_file(const std::string& path);

}  // namespace bl
