// Owns: the record of the one open dialog and what a confirmed dialog asks the application to
// do; does not: draw dialogs (chrome.h) or carry out a request (the application does).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "tools/tools.h"

// The open dialog and the data it edits. The variant index is the dialog's number (About 0 ..
// SessionName 9). The value owns its payload: replacing it drops whatever was typed.
struct Dialog {
  struct About {};
  struct NewFolder {
    std::string name;       // being typed
    std::uint8_t side = 0;  // 0 left pane, 1 right pane
  };
  struct NewFile {
    std::string name;
    std::uint8_t side = 0;
    bool open_after = false;  // open the created file in the built-in editor
  };
  struct Rename {
    std::string path;  // the entry to rename
    std::string new_name;
    std::uint8_t side = 0;
  };
  struct DeleteConfirm {
    std::vector<std::string> items;
    std::uint8_t side = 0;
    bool permanent = false;  // delete without the Recycle Bin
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
  std::variant<About, NewFolder, NewFile, Rename, DeleteConfirm, Message, Properties, KeyboardShortcuts,
               BatchRename, SessionName>
      value;
};

// What the user confirmed in a dialog, for the application to carry out once the dialog has
// closed. The variant index is the request's number (NewFolder 0 .. SaveSession 5).
struct FileOpRequest {
  struct NewFolder {
    std::string name;  // as typed
    std::uint8_t side = 0;
    bool operator==(const NewFolder&) const = default;
  };
  struct NewFile {
    std::string name;
    std::uint8_t side = 0;
    bool create_and_edit = false;
    bool operator==(const NewFile&) const = default;
  };
  struct Rename {
    std::string path;
    std::string name;  // the new name, as typed
    std::uint8_t side = 0;
    bool operator==(const Rename&) const = default;
  };
  struct Delete {
    std::vector<std::string> paths;
    std::uint8_t side = 0;
    bool permanent = false;
    bool operator==(const Delete&) const = default;
  };
  struct BatchRename {
    std::vector<std::pair<std::string, std::string>> plan;  // (full path, new name) in order
    std::uint8_t side = 0;
    bool operator==(const BatchRename&) const = default;
  };
  struct SaveSession {
    std::string name;
    std::uint64_t slot = 0;
    bool save_layout_flag = false;  // store the layout in the slot; false: only rename its session
    bool operator==(const SaveSession&) const = default;
  };
  std::variant<NewFolder, NewFile, Rename, Delete, BatchRename, SaveSession> value;
  bool operator==(const FileOpRequest&) const = default;
};

// The dialogs' name for the same request.
using DialogAction = FileOpRequest;

// The dialog window's title in the interface language (a message keeps its own title).
std::string dialog_title(const Dialog& dialog);
