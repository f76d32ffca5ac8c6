// Owns: the record of the folders this process makes temporary siblings in, and the removal of
// the siblings a killed run left in the folders of its record. Does not: name the siblings
// (atomic_file.h does, with the maker's process id in each name).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace bl {

// Where records are kept (one file per process, "{pid}.folders"); empty, the default, keeps
// none. Set at start-up, before the first operation.
void set_leftover_records_folder(std::string folder);

// The records folder of a state folder (such as $XDG_STATE_HOME): "{state}/brisklane/unfinished".
std::string leftover_records_folder(const std::string& state_folder);

// Adds `folder` to this process's record before a temporary sibling is made in it; the record
// is on the disk when this returns, so a kill right after still finds it. A folder is written
// once per process. A record that cannot be written never stops the caller's work.
void note_temp_folder(const std::string& folder);
// The same for a folder known by its descriptor.
void note_temp_folder_at(int folder_fd);

// True when a process of that id runs this program (from wherever it is installed): what it
// noted may still be in use.
bool is_live_instance(pid_t pid);

struct LeftoversRemoved {
  std::size_t records = 0;      // records of ended runs, gone through and removed
  std::size_t temporaries = 0;  // siblings removed from their folders
};

// Goes through the records of runs that are over, their process gone or its id now another
// program's: removes the temporary siblings that process named in each recorded folder (of
// this user only; a folder as a whole when the sibling is one), then the record. The record of
// a live Brisklane, this one included, is left untouched, and so is a record with a folder that
// could not be looked at (a disk not there now): a later start tries again.
LeftoversRemoved remove_leftovers(const std::string& records_folder);

}  // namespace bl
