#include "tools/disk_usage.h"

#include <algorithm>
#include <utility>

#include "core/overload.h"
#include "core/paths.h"
#include "core/take_waiting.h"
#include "core/thread.h"
#include "platform/walker.h"

namespace bl {

namespace {

DiskUsageNode folder_node(std::string name) {
  DiskUsageNode node;
  node.name = std::move(name);
  node.is_dir = true;
  return node;
}

// The folders from the root down to the one being read, each with the children gathered so
// far. The room for the children of each depth is kept from folder to folder, and a closed
// folder's list is made once at its final size.
struct OpenFolders {
  std::vector<DiskUsageNode> folders;
  std::vector<std::vector<DiskUsageNode>> gathered;  // by depth; never shrinks
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (size, index) of the folder being closed

  void open(DiskUsageNode folder) {
    folders.push_back(std::move(folder));
    if (gathered.size() < folders.size()) gathered.emplace_back();
  }
  void add(DiskUsageNode node) {
    folders.back().size += node.size;
    gathered[folders.size() - 1].push_back(std::move(node));
  }
  // The folder on top, its children sorted (largest first, ties in listing order: the index
  // breaks ties, so no merge buffer is needed).
  DiskUsageNode close() {
    DiskUsageNode done = std::move(folders.back());
    folders.pop_back();
    std::vector<DiskUsageNode>& children = gathered[folders.size()];
    order.clear();
    for (std::size_t i = 0; i < children.size(); ++i) order.emplace_back(children[i].size, i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    done.children.reserve(children.size());
    for (const auto& [size, index] : order) done.children.push_back(std::move(children[index]));
    children.clear();
    return done;
  }
  // Closes folders until the one holding entries of `depth` is on top.
  void close_to(int depth) {
    while (folders.size() > static_cast<std::size_t>(depth) + 1) {
      DiskUsageNode done = close();
      add(std::move(done));
    }
  }
};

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
  // The walker reports no folder it could not open, so a folder is closed when the next entry
  // is not inside it.
  OpenFolders open;
  open.open(folder_node(path_display_name(base)));

  WalkVisitor visit;
  visit.entry = [&](const WalkEntry& e) {
    open.close_to(e.depth);
    // A listed name is a plain component: the display name of the entry's path.
    std::string name = display_line(e.name);
    if (e.kind == EntryKind::Folder && !e.other_device) {
      open.open(folder_node(std::move(name)));
      return WalkAnswer::Continue;
    }
    // Files and links are measured by their own entry. The mount point of another disk is a
    // leaf holding none of this disk's bytes (a folder's own entry size is never counted).
    DiskUsageNode leaf;
    leaf.name = std::move(name);
    leaf.size = e.kind == EntryKind::Folder ? 0 : static_cast<std::uint64_t>(e.st.st_size);
    ++files;
    bytes += leaf.size;
    open.add(std::move(leaf));
    if (files % DISK_USAGE_PROGRESS_STEP == 0 && events.send(DiskUsageProgress{files, bytes}) && repaint) repaint();
    return WalkAnswer::SkipSubtree;
  };
  WalkOptions options;
  options.cancel = &cancel;
  options.cross_devices = CrossDevices::Report;
  // A root that cannot be listed stays an empty folder; unreadable entries are passed over.
  (void)walk(base, visit, options);

  open.close_to(0);
  return open.close();
}

DiskUsageState scan_disk_usage(const std::string& root, std::function<void()> repaint) {
  auto [sender, receiver] = channel<DiskUsageEvent>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  RepaintGate gate(std::move(repaint));
  spawn_detached([sender = std::move(sender), root, cancel, wake = gate.for_worker()]() {
    DiskUsageNode tree;
    try {
      tree = scan_disk_usage(root, sender, *cancel, wake);
    } catch (...) {
      // Out of memory part way: the window still learns the scan ended.
      tree = folder_node(path_display_name(without_trailing_slashes(root)));
    }
    if (sender.send(DiskUsageDone{std::move(tree), cancel->load()})) wake();
  });
  return DiskUsageState{std::move(receiver), std::move(cancel), root, {}, std::nullopt, 0, 0, true, std::move(gate)};
}

bool drain_disk_usage_events(DiskUsageState& state) {
  bool any = false;
  take_waiting(state.events, [&](DiskUsageEvent& event) {
    any = true;
    std::visit(Overload{[&](DiskUsageProgress& p) {
                          state.files_scanned = p.files;
                          state.bytes_scanned = p.bytes;
                        },
                        [&](DiskUsageDone& d) {
                          state.tree = std::move(d.root);
                          state.cancelled = d.cancelled;
                          state.scanning = false;
                          state.nav.clear();
                        }},
               event);
  });
  return any;
}

std::vector<const DiskUsageNode*> usage_nodes_on(const DiskUsageNode& root, std::span<const std::size_t> nav) {
  std::vector<const DiskUsageNode*> nodes{&root};
  for (const std::size_t index : nav) {
    if (index >= nodes.back()->children.size()) break;
    nodes.push_back(&nodes.back()->children[index]);
  }
  return nodes;
}

const DiskUsageNode& usage_node_at(const DiskUsageNode& root, std::span<const std::size_t> nav) {
  return *usage_nodes_on(root, nav).back();
}

std::string usage_node_path(std::string_view root_path, const DiskUsageNode& root, std::span<const std::size_t> nav) {
  const std::vector<const DiskUsageNode*> nodes = usage_nodes_on(root, nav);
  std::string path = display_line(without_trailing_slashes(root_path));
  for (std::size_t k = 1; k < nodes.size(); ++k) path = join_path(path, nodes[k]->name);
  return path;
}

void apply_disk_usage_requests(std::optional<DiskUsageState>& state, const DiskUsageRequests& requests,
                               const std::function<void(const std::string& root)>& rescan) {
  if (!state) return;
  if (requests.close || requests.cancel) state->cancel->store(true);
  if (requests.close) {
    state.reset();
    return;
  }
  state->window_focused = requests.window_focused;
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
