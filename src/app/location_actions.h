// Owns: what a tab's location does for the application: a new folder or empty file, a rename,
// a delete, a private copy of a file opened or edited, a transfer from or to a local folder,
// the shown tab kept listed; one implementation per kind beside its half in pane/location.h,
// and the one place a location's refusal is shown.
// Does not: decide what a kind allows (pane/location.h does), check typed names (file_ops
// does), or run the jobs and tasks it starts.
#pragma once
#include "app/app.h"
#include "app/frame_logic.h"
#include "pane/location.h"

#include <string>
#include <vector>

namespace bl {

inline constexpr Text CANNOT_CREATE_FOLDER{"Cannot create folder", "Creation du dossier impossible"};
inline constexpr Text CANNOT_RENAME{"Cannot rename", "Renommage impossible"};

enum class CopyUse { Open, Edit };

// Each takes the tab the location is the location of. `name` is one plain item name; a
// returned failure goes to the caller's message box, a later one (from the disk's worker or a
// server) to the message box under the action's title.
class LocationActions {
 public:
  virtual ~LocationActions() = default;
  virtual Status new_folder(App& app, TabState& tab, const std::string& name) const = 0;
  virtual Status new_file(App& app, Side side, TabState& tab, const std::string& name, bool edit) const = 0;
  virtual Status rename(App& app, TabState& tab, const std::string& path, const std::string& name) const = 0;
  virtual void remove(App& app, const TabState& tab, std::vector<std::string> paths, bool permanent) const = 0;
  // The file at `path` handed to its program or the editor, through a private copy when it is
  // not on the local disk.
  virtual void open_copy(App& app, Side side, const TabState& tab, const std::string& path,
                         CopyUse use) const = 0;
  // A copy (a move for a local folder) of `targets` into the local folder `destination`, and
  // of the local `sources` into the tab's folder; the transfer plan has allowed it.
  virtual void send_to_disk(App& app, const TabState& tab, std::vector<std::string> targets,
                            const std::string& destination, bool is_move) const = 0;
  virtual void receive_from_disk(App& app, const TabState& tab, std::vector<std::string> sources,
                                 bool is_move) const = 0;
  // The frame's one look at the listing of the tab shown on `side`: the listing list_again
  // asked of it is taken up, on a worker; a local folder is also listed again when it changed on
  // disk or is due for its poll. What it asks of the host goes into `frame`.
  virtual void keep_listed(App& app, Side side, LogicFrame& frame) const = 0;
};

const LocationActions& actions_of(const TabState& tab);

// Shows the tab's location's refusal of `action`, if it has one; true when it refused.
bool refused(App& app, const TabState& tab, LocationAction action);

}  // namespace bl
