// Owns: the private folder for temporary copies of remote files and archive entries handed to
// other programs, and creating a copy in it without following links.
// Does not: decide what is copied, or remove a copy once handed over (it stays for the program that opened it).
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "platform/user_dirs.h"

namespace bl {

// $XDG_RUNTIME_DIR/brisklane, else $XDG_CACHE_HOME/brisklane/tmp; none without either.
std::optional<std::string> private_temp_root(const UserFolders& folders);

// A new file open for writing; closed when dropped.
class PrivateFile {
 public:
  PrivateFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&&) = delete;
  PrivateFile(const PrivateFile&) = delete;
  ~PrivateFile();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Closes the file, reporting a failed close (the data may not have been written).
  Status close();
  // Closes the file (when still open) and removes it, unless its name now holds another file
  // (a newer copy made under the same name meanwhile is left alone).
  void discard();

 private:
  int fd_ = -1;
  std::string path_;
  std::optional<std::pair<dev_t, ino_t>> closed_identity_;  // the file's, once closed
};

// The file `name` (one plain name) in the folder `sub` of the private root. The root and `sub`
// are created 0700 when missing and must be real folders of this user that nobody else may
// write to (`sub` is narrowed to 0700). Whatever held the name before, a link included, is
// removed, never followed; the file is created O_EXCL|O_NOFOLLOW with mode 0600.
Result<PrivateFile> create_private_file(const UserFolders& folders, std::string_view sub, std::string_view name);

// A new folder of the private root named `prefix` and six random letters (mkdtemp, 0700); its
// name, for create_private_file's `sub`.
Result<std::string> new_private_folder(const UserFolders& folders, std::string_view prefix);

// Appends `bytes` to the file `name` (one plain name) at the private root, created 0600 when
// missing; a link there is never followed.
Status append_private_file(const UserFolders& folders, std::string_view name, std::string_view bytes);

}  // namespace bl
