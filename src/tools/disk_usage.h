// Owns: the disk usage scan: the tree of sizes of one disk, the worker that builds it, the
// state the disk usage window keeps, and the folder that a scan starts from.
// Does not: draw (tools/ui), lay out the treemap (tools/treemap.h) or cross into other disks.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/repaint_gate.h"
#include "platform/mounts.h"

namespace bl {

// A scanned tree holds no paths: a node's path is its root's and the names down to it
// (usage_node_path), made only where it is shown.
struct DiskUsageNode {
  std::string name;                     // path_display_name of the node's path
  std::vector<DiskUsageNode> children;  // largest first; ties in listing order
  std::uint64_t size = 0;               // a file's logical length; a folder's children summed
  bool is_dir = false;                  // false for files, links and folders of other disks
};

struct DiskUsageProgress {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};
struct DiskUsageDone {
  DiskUsageNode root;
  bool cancelled = false;  // the tree is the part read before the cancel
};
using DiskUsageEvent = std::variant<DiskUsageProgress, DiskUsageDone>;

struct DiskUsageState {
  Receiver<DiskUsageEvent> events;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::string root;
  std::vector<std::size_t> nav;  // child indices from the tree's root; empty = the root
  std::optional<DiskUsageNode> tree;
  std::uint64_t files_scanned = 0;
  std::uint64_t bytes_scanned = 0;
  bool scanning = true;
  RepaintGate repaint;  // the worker's wake-ups end with the state
  bool cancelled = false;  // the tree shown is a cancelled scan's part
  bool window_focused = false;  // the window had the keyboard in the last frame: the keys are its own
};

// Files (and links, and folders of other disks) between two progress messages.
inline constexpr std::uint64_t DISK_USAGE_PROGRESS_STEP = 200;

// The folder a scan of `path`'s disk covers: the mount point holding it. None for remote and
// archive locations, relative paths, or when no mount holds it.
std::optional<std::string> disk_usage_root(std::string_view path, const MountTable& mounts);

// Walks `root` depth-first, sending a Progress every DISK_USAGE_PROGRESS_STEP files (each
// followed by `repaint`, so it shows without input), and returns the sorted tree; on cancel
// the part read so far. A root that cannot be listed is an empty folder of size 0.
DiskUsageNode scan_disk_usage(const std::string& root, const Sender<DiskUsageEvent>& events,
                              const std::atomic<bool>& cancel, const std::function<void()>& repaint = nullptr);

// Starts the worker thread; the state shows the scan until its Done arrives. `repaint` is
// asked for after each message while the state lives; any thread.
DiskUsageState scan_disk_usage(const std::string& root, std::function<void()> repaint = nullptr);

// Takes every waiting event into the state; true when any arrived.
bool drain_disk_usage_events(DiskUsageState& state);

// What the disk usage window asks for in one frame; all clear at its start.
struct DiskUsageRequests {
  bool close = false;
  bool cancel = false;
  bool rescan = false;
  std::optional<std::vector<std::size_t>> nav = {};  // the folder to show next
  bool window_focused = false;  // the window has the keyboard: the keys are its own
};

// The nodes from `root` down to the one `nav` leads to; an index past a node's children ends
// the walk there.
std::vector<const DiskUsageNode*> usage_nodes_on(const DiskUsageNode& root, std::span<const std::size_t> nav);
// The last of usage_nodes_on.
const DiskUsageNode& usage_node_at(const DiskUsageNode& root, std::span<const std::size_t> nav);
// The path of that node as text to show, for a tree scanned from `root_path` (trailing
// slashes make no difference).
std::string usage_node_path(std::string_view root_path, const DiskUsageNode& root, std::span<const std::size_t> nav);

// Carries out a frame's requests: close sets cancel and drops the state (nothing else);
// otherwise cancel sets cancel, then rescan calls `rescan` with a copy of the root (a new nav
// of the same frame is dropped), else a new nav replaces nav.
void apply_disk_usage_requests(std::optional<DiskUsageState>& state, const DiskUsageRequests& requests,
                               const std::function<void(const std::string& root)>& rescan);

// 1 for the node itself plus all nodes below it.
std::uint64_t count_usage_nodes(const DiskUsageNode& node);

}  // namespace bl
