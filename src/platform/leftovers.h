// Owns: this process's record of the temporaries it makes, each listed by its exact name before
// it is made, held locked while the process lives, and the removal at start of what ended runs
// listed. Does not: name the siblings (atomic_file.h does, with the maker's process id in each).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"

namespace bl {

// Where records are kept (one file per process, "{pid}-{letters}.temps"); empty, the default,
// keeps none. Set at start-up, before the first operation.
void set_leftover_records_folder(std::string folder);

// The records folder of a state folder (such as $XDG_STATE_HOME): "{state}/brisklane/unfinished".
std::string leftover_records_folder(const std::string& state_folder);

enum class TempKind : std::uint8_t { File, Folder };  // File: a file or a link

// A fresh random_sibling_name of `name` in that shape, listed in this process's record as a
// temporary of `kind` in the folder before this returns (on the disk: a kill right after still
// finds it). A record that cannot be written never stops the caller's work.
std::string listed_sibling_name(const std::string& folder, std::string_view name, SiblingShape shape, TempKind kind);
// The same in a folder known by its descriptor.
std::string listed_sibling_name(int folder_fd, std::string_view name, SiblingShape shape, TempKind kind);
// Lists a temporary named another way (a safe write's) before it is made.
void list_temp(const std::string& folder, std::string_view name, TempKind kind);

// True when a process of that id runs this program (from wherever it is installed): what it
// noted may still be in use.
bool is_live_instance(pid_t pid);

struct LeftoversRemoved {
  std::size_t records = 0;      // records of ended runs, gone through and removed
  std::size_t temporaries = 0;  // temporaries removed from their folders
};

// Goes through the records nobody holds (their process ended, in whatever pid namespace or on
// whatever machine it ran): removes each temporary listed there that still is what the program
// made (its name of the maker's shape, its kind, of this user; a folder with all it holds),
// then the record. A record whose temporaries could not all be removed (a folder not there
// now, a removal refused) is kept for a later start; a live process's record is never opened.
LeftoversRemoved remove_leftovers(const std::string& records_folder);

// A normal exit: what this process still lists goes, then its record. Nothing is listed after.
void end_own_record();

}  // namespace bl
