// Owns: the record of the one open dialog and what a confirmed dialog asks the application to
// do; does not: draw dialogs (chrome.h) or carry out a request (the application does).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/config.h"
#include "tools/batch_rename.h"

namespace bl {

// What a dialog's list of paths keeps between frames: the widest line drawn at the shown size.
// Only the lines in view are made and measured, so a frame costs the same for 100,000 paths
// as for 100.
struct ItemLines {
  float widest = 0;     // pixels, of the lines drawn so far
  float font_size = 0;  // the size `widest` was measured at; 0 before the first frame
};

// One folder's subfolders, read by the chooser's worker.
struct ChooserFolders {
  std::string folder;
  std::vector<std::string> names;  // sorted
};

// The open dialog and the data it edits. The variant index is the dialog's number (About 0 ..
// QuitConfirm 11). The value owns its payload: replacing it drops whatever was typed.
struct Dialog {
  struct About {};
  struct NewFolder {
    std::string name;       // being typed
    Side side = Side::Left;
  };
  struct NewFile {
    std::string name;
    Side side = Side::Left;
    bool open_after = false;  // open the created file in the built-in editor
  };
  struct Rename {
    std::string path;  // the entry to rename
    std::string new_name;
    Side side = Side::Left;
  };
  struct DeleteConfirm {
    std::vector<std::string> items;
    Side side = Side::Left;
    bool permanent = false;  // delete without the Recycle Bin
    ItemLines shown = {};    // the list's width so far
    // What the list names in place of `items`, where a user knows them by other names (a
    // remote tab's items by their server addresses); empty: the items themselves.
    std::vector<std::string> labels = {};
  };
  struct Message {
    std::string title;
    std::string text;
  };
  struct Properties {
    std::vector<std::string> items;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t size = 0;  // bytes of the direct files
  };
  struct KeyboardShortcuts {};
  struct BatchRename {
    bl::BatchRenameForm form;
  };
  struct SessionName {
    std::string name;
    std::uint64_t index = 0;  // session slot, 0 to 8
    bool is_new = false;      // create a session rather than rename the one in the slot
  };
  // The in-app chooser: a path field over the folders of the field's folder.
  struct Chooser {
    // SaveAs: the editor's new file name; a path ending in "/" is a folder without a name yet.
    enum class Purpose : std::uint8_t { ExtractTo, Compress, VideoOutput, SaveAs };
    Purpose purpose = Purpose::ExtractTo;
    std::string path = {};                  // the chosen folder, or the new archive (Compress)
    std::vector<std::string> sources = {};  // the archive to extract, or the items to compress
    std::string listed = {};                // the folder `folders` was read from
    std::vector<std::string> folders = {};  // its subfolders' names, sorted
    std::uint64_t video_job = 0;       // VideoOutput: the job whose output folder is chosen
    std::string listing_folder = {};  // asked of the disk, its names on their way
  };
  // The main window was closed while operations run or wait.
  struct QuitConfirm {
    std::size_t operations = 0;
  };
  std::variant<About, NewFolder, NewFile, Rename, DeleteConfirm, Message, Properties, KeyboardShortcuts,
               BatchRename, SessionName, Chooser, QuitConfirm>
      value;
};

// What the user confirmed in a dialog, for the application to carry out once the dialog has
// closed. The variant index is the request's number (NewFolder 0 .. StopAndQuit 10).
struct FileOpRequest {
  struct NewFolder {
    std::string name;  // as typed
    Side side = Side::Left;
    bool operator==(const NewFolder&) const = default;
  };
  struct NewFile {
    std::string name;
    Side side = Side::Left;
    bool create_and_edit = false;
    bool operator==(const NewFile&) const = default;
  };
  struct Rename {
    std::string path;
    std::string name;  // the new name, as typed
    Side side = Side::Left;
    bool operator==(const Rename&) const = default;
  };
  struct Delete {
    std::vector<std::string> paths;
    Side side = Side::Left;
    bool permanent = false;
    bool operator==(const Delete&) const = default;
  };
  struct BatchRename {
    std::vector<std::pair<std::string, std::string>> plan;  // (full path, new name) in order
    Side side = Side::Left;
    bool operator==(const BatchRename&) const = default;
  };
  struct SaveSession {
    std::string name;
    std::uint64_t slot = 0;
    bool save_layout_flag = false;  // store the layout in the slot; false: only rename its session
    bool operator==(const SaveSession&) const = default;
  };
  struct ExtractArchive {
    std::string archive;
    std::string destination;
    bool operator==(const ExtractArchive&) const = default;
  };
  struct Compress {
    std::vector<std::string> targets;
    std::string archive;
    bool operator==(const Compress&) const = default;
  };
  struct VideoOutputFolder {
    std::uint64_t job = 0;
    std::string folder;
    bool operator==(const VideoOutputFolder&) const = default;
  };
  struct SaveAs {
    std::string path;
    bool operator==(const SaveAs&) const = default;
  };
  // Cancel every operation and close the main window.
  struct StopAndQuit {
    bool operator==(const StopAndQuit&) const = default;
  };
  std::variant<NewFolder, NewFile, Rename, Delete, BatchRename, SaveSession, ExtractArchive, Compress, VideoOutputFolder,
               SaveAs, StopAndQuit>
      value;
  bool operator==(const FileOpRequest&) const = default;
};

// The dialog window's title in the interface language (a message keeps its own title).
std::string dialog_title(const Dialog& dialog);

// The folder the chooser lists: the field itself for a folder choice, else its parent.
std::string chooser_folder(const Dialog::Chooser& chooser);
// The folder to read once the field names one neither listed nor asked; it is asked from then.
std::optional<std::string> chooser_folder_to_list(Dialog::Chooser& chooser);
// The subfolders of `folder`, read from the disk (a worker's work); an unreadable folder lists
// nothing.
ChooserFolders list_chooser_folder(std::string folder);
// The names read for the folder last asked become the listed ones; an earlier answer is dropped.
void install_chooser_folders(Dialog::Chooser& chooser, ChooserFolders listed);
// True while the folder the field names has not been listed yet.
bool chooser_loading(const Dialog::Chooser& chooser);
// Moves the field into `folder`, keeping the file name of a Compress choice.
void chooser_enter(Dialog::Chooser& chooser, const std::string& folder);
// What confirming the chooser asks for; none while the field is not an absolute path.
std::optional<FileOpRequest> chooser_request(const Dialog::Chooser& chooser);

}  // namespace bl
