/*
 * Tries a list of folders in order for a shared module, loads it with dlopen and hands back the
 * address of one named symbol. The search moves on only while no regular file is found: after
 * that, a failed load or a missing symbol ends it with an error.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/paths.h"

namespace bl {

std::vector<std::string> module_folders() {
  std::vector<std::string> folders;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.push_back(self.parent_path().string());
  // Run from the module folder itself, the program would otherwise list that folder twice.
  if (folders.empty() || folders.back() != BL_MODULE_DIR) folders.push_back(BL_MODULE_DIR);
  return folders;
}

Result<void*> load_module_entry(std::string_view file, const char* entry, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (!folder.starts_with('/')) continue;
    const std::string path = join_path(folder, file);
    struct stat info{};
    // stat follows links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Never closed: the libraries a module brings keep process-wide state once started.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return fail(std::string(::dlerror()));
    void* address = ::dlsym(module, entry);
    if (!address) return fail(path + ": no entry " + entry);
    return address;
  }
  return fail(std::string(file) + ": not found beside the program");
}

Result<void*> load_module_entry(std::string_view file, const char* entry) {
  return load_module_entry(file, entry, module_folders());
}

}  // namespace bl
