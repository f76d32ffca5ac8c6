#include "tools/disk_usage.h"

#include <algorithm>

#include "core/overload.h"
#include "core/paths.h"
#include "core/thread.h"
#include "platform/walker.h"

namespace bl {

namespace {

DiskUsageNode folder_node(std::string path) {
  DiskUsageNode node;
  node.name = path_display_name(path);
  node.path = std::move(path);
  node.is_dir = true;
  return node;
}

void sort_children(DiskUsageNode& node) {
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const DiskUsageNode& a, const DiskUsageNode& b) { return a.size > b.size; });
}

// Closes the folder on top of the stack: its children sorted, itself added to its parent.
void close_folder(std::vector<DiskUsageNode>& open) {
  DiskUsageNode done = std::move(open.back());
  open.pop_back();
  sort_children(done);
  open.back().size += done.size;
  open.back().children.push_back(std::move(done));
}

std::string without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

std::optional<std::string> disk_usage_root(std::string_view path, const MountTable& mounts) {
  return disk_key(without_trailing_slashes(path), mounts);
}

DiskUsageNode scan_disk_usage(const std::string& root, const Sender<DiskUsageEvent>& events,
                              const std::atomic<bool>& cancel, const std::function<void()>& repaint) {
  const std::string base = without_trailing_slashes(root);
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // The folders from the root down to the one being read. The walker reports no folder it
  // could not open, so a folder is closed when the next entry is not inside it.
  std::vector<DiskUsageNode> open;
  open.push_back(folder_node(base));

  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    while (open.size() > static_cast<std::size_t>(e.depth) + 1) close_folder(open);
    std::string path = join_path(base, e.relative);
    if (e.kind == EntryKind::Folder && !e.other_device) {
      open.push_back(folder_node(std::move(path)));
      return WalkAnswer::Continue;
    }
    // Files and links are measured by their own entry. The mount point of another disk is a
    // leaf holding none of this disk's bytes (a folder's own entry size is never counted).
    DiskUsageNode leaf;
    leaf.name = path_display_name(path);
    leaf.path = std::move(path);
    leaf.size = e.kind == EntryKind::Folder ? 0 : static_cast<std::uint64_t>(e.st.st_size);
    ++files;
    bytes += leaf.size;
    open.back().size += leaf.size;
    open.back().children.push_back(std::move(leaf));
    if (files % DISK_USAGE_PROGRESS_STEP == 0 && events.send(DiskUsageProgress{files, bytes}) && repaint) repaint();
    return WalkAnswer::SkipSubtree;
  };
  WalkOptions options;
  options.cancel = &cancel;
  options.cross_devices = CrossDevices::Report;
  // A root that cannot be listed stays an empty folder; unreadable entries are passed over.
  (void)walk(base, visit, options);

  while (open.size() > 1) close_folder(open);
  sort_children(open.front());
  return std::move(open.front());
}

DiskUsageState start_disk_usage_scan(const std::string& root, std::function<void()> repaint) {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  RepaintGate gate(std::move(repaint));
  spawn_detached([sender = std::move(sender), root, cancel, wake = gate.for_worker()]() {
    DiskUsageNode tree;
    try {
      tree = scan_disk_usage(root, sender, *cancel, wake);
    } catch (...) {
      // Out of memory part way: the window still learns the scan ended.
      tree = folder_node(without_trailing_slashes(root));
    }
    if (sender.send(DiskUsageDone{std::move(tree)})) wake();
  });
  return DiskUsageState{std::move(receiver), std::move(cancel), root, {}, std::nullopt, 0, 0, true, std::move(gate)};
}

bool drain_disk_usage_events(DiskUsageState& state) {
  bool any = false;
  for (Received<DiskUsageEvent> got = state.events.try_recv(); got.has_value(); got = state.events.try_recv()) {
    any = true;
    std::visit(Overload{[&](DiskUsageProgress& p) {
                          state.files_scanned = p.files;
                          state.bytes_scanned = p.bytes;
                        },
                        [&](DiskUsageDone& d) {
                          state.tree = std::move(d.root);
                          state.scanning = false;
                          state.nav.clear();
                        }},
               *got.value);
  }
  return any;
}

const DiskUsageNode& usage_node_at(const DiskUsageNode& root, std::span<const std::size_t> nav) {
  const DiskUsageNode* node = &root;
  for (const std::size_t index : nav) {
    if (index >= node->children.size()) break;
    node = &node->children[index];
  }
  return *node;
}

void apply_disk_usage_requests(std::optional<DiskUsageState>& state, const DiskUsageRequests& requests,
                               const std::function<void(const std::string& root)>& rescan) {
  if (!state) return;
  if (requests.close || requests.cancel) state->cancel->store(true);
  if (requests.close) {
    state.reset();
    return;
  }
  if (requests.rescan) {
    const std::string root = state->root;  // the state is replaced under the call
    rescan(root);
    return;
  }
  if (requests.nav) state->nav = *requests.nav;
}

std::uint64_t count_usage_nodes(const DiskUsageNode& node) {
  std::uint64_t count = 1;
  for (const DiskUsageNode& child : node.children) count += count_usage_nodes(child);
  return count;
}

}  // namespace bl
