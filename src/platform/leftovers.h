// Owns: this process's record of the temporaries it makes, each listed by its exact name before
// it is made, held locked while the process lives and naming the machine and process that made
// it (for disks that refuse locks or keep them per machine), and the removal at start of what
// ended runs listed. Does not: name the siblings (atomic_file.h does, with the maker's process id in each).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/atomic_file.h"

namespace bl {

// Where records are kept (one file per process, "{pid}-{letters}.temps", naming the machine that
// made it first); empty, the default, keeps none. Set at start-up, before the first operation.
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

// Who made a record or a rename plan: the machine (host name and boot id), the process and the
// pid namespace its id means something in.
struct RunMaker {
  std::string host;
  std::string boot;  // /proc/sys/kernel/random/boot_id: a new one at each start of the machine
  pid_t pid = 0;
  std::uint64_t pid_space = 0;
};
RunMaker this_run();
// As stored: the four fields, each NUL-ended.
std::string maker_text(const RunMaker& maker);
// The maker at the start of `text`, and how many bytes it took; none for a text cut short.
std::optional<std::pair<RunMaker, std::size_t>> read_maker(std::string_view text);

// What a lock taken without waiting answered. Refused: the file system has no locks (NFS
// without lockd, some FUSE disks), so nothing can be learnt from one.
enum class LockAnswer : std::uint8_t { Taken, Held, Refused };
LockAnswer try_lock(int fd);

// Whether the run a record or plan names has ended, as far as this start can tell. A disk shared
// by machines may keep each machine's locks apart, so only the maker's machine decides: any of
// its runs of an earlier boot has ended; of this boot, the lock says, or where locks are refused,
// whether its process still runs this program (unknowable from another pid namespace: not ended).
bool run_ended(const RunMaker& maker, LockAnswer lock);

// Whether the disk of `folder` refuses file locks: a file made there to ask, then removed. False
// for a folder not there.
bool locks_refused_in(const std::string& folder);

struct LeftoversRemoved {
  std::size_t records = 0;      // records of ended runs, gone through and removed
  std::size_t temporaries = 0;  // temporaries removed from their folders
};

// Goes through the records of ended runs of this machine (run_ended; a record of an older kind,
// naming no machine, counts as this machine's): removes each temporary listed there that still is what
// the program made (its name of the maker's shape, its kind, of this user; a folder with all it
// holds), then the record. A record whose temporaries could not all be removed (a folder not
// there now, such as on a disk not mounted, a removal refused) is kept for a later start; a
// live process's record is never gone through.
LeftoversRemoved remove_leftovers(const std::string& records_folder);

// A normal exit: what this process still lists goes, then its record. Nothing is listed after.
void end_own_record();

}  // namespace bl
