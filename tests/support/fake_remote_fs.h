// An in-memory RemoteFs: folders by server path, each a listing or an error text; every
// call is recorded so tests can see which server paths were asked for.
#pragma once
#include "remote/remote.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bl {

// A test fills `folders` first and reads `listed` afterwards. Neither is locked, so a listing on
// another thread must have ended before the test touches them.
class FakeRemoteFs : public RemoteFs {
 public:
  std::map<std::string, Result<std::vector<RemoteEntry>>> folders;
  std::vector<std::string> listed;

  Result<std::vector<RemoteEntry>> list_dir_cancellable(const std::string& server_path, const CancelSignal&) override {
    // Recorded before the lookup, so paths that fail are seen too, and repeated requests appear
    // once per call in their order.
    listed.push_back(server_path);
    const auto found = folders.find(server_path);
    // An unknown path answers in the form of an FTP server's 550 reply; a path in `folders` may
    // hold an error of its own instead of rows.
    if (found == folders.end()) return fail("550 " + server_path + ": No such file or directory");
    return found->second;
  }
  // The calls that change or transfer something fail at once and leave `listed` untouched.
  Status create_dir(const std::string&) override { return fail("not supported"); }
  Status remove_file(const std::string&) override { return fail("not supported"); }
  Status remove_dir(const std::string&) override { return fail("not supported"); }
  Status rename(const std::string&, const std::string&) override { return fail("not supported"); }
  TransferOutcome download(const std::string&, const std::string&, ByteCounter&, const CancelSignal&) override {
    return transfer_failed("not supported");
  }
  TransferOutcome upload(const std::string&, const std::string&, ByteCounter&, const CancelSignal&) override {
    return transfer_failed("not supported");
  }
};

inline RemoteEntry remote_file(std::string name, std::uint64_t size, std::int64_t modified) {
  return {std::move(name), size, modified, false};
}
// A folder carries size 0 and no modification time.
inline RemoteEntry remote_folder(std::string name) { return {std::move(name), 0, std::nullopt, true}; }

}  // namespace bl
