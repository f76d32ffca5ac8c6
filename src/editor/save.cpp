// Saving: the safe write, the check against the disk, sending a remote copy back, "Save as",
// and the private copies edits start from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "core/format.h"
#include "core/os_error.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "editor/editor.h"
#include "platform/atomic_file.h"

namespace bl {

namespace {

// The file a link leads to (the link itself stays); the path itself when it is not a link.
Result<std::string> write_target(const std::string& path) {
  struct stat st{};
  // A path that `lstat` cannot read, such as a new name for "Save as", comes back unchanged
  // instead of failing here.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  // `realpath` also fails on a link whose target is gone, so a save through such a link ends in an
  // error and the link stays.
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(path + ": " + os_error_text(errno));
  return std::string(resolved);
}

Result<DiskStamp> read_stamp(const std::string& path) {
  // `stat` follows links, so the stamp describes the same file that `write_target` picks for
  // writing.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail(path + ": " + os_error_text(errno));
  return DiskStamp{static_cast<std::uint64_t>(st.st_size), filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

// The pattern takes the date first and the size second; a stamp without a date shows "?" in its
// place.
std::string stamp_line(Text pattern, const DiskStamp& stamp) {
  const std::string when = stamp.modified ? format_date(*stamp.modified) : "?";
  return fmt::format(fmt::runtime(tr(pattern)), when, stamp.size);
}

constexpr Text OPENED_LINE{"opened at {} - {} B", "ouvert a {} - {} o"};
constexpr Text DISK_LINE{"on disk at {} - {} B", "sur le disque a {} - {} o"};
constexpr Text CANNOT_SEND{"Cannot send back to server", "Renvoi au serveur impossible"};
constexpr Text SAVING_NOTE{"saving\u2026", "enregistrement\u2026"};
constexpr Text SENDING_NOTE{"saved locally; sending back to server\u2026",
                            "enregistre localement ; renvoi au serveur\u2026"};
constexpr Text FILE_UNCHANGED{"The file on disk was left as it was.", "Le fichier sur le disque est reste tel quel."};
constexpr Text COPY_REMAINS{"The locally edited copy remains available: {}", "La copie locale editee reste disponible : {}"};

// The folder takes no new file but the file itself may be writable: the one write in place.
Status write_in_place(const std::string& path, std::string_view bytes) {
  // O_TRUNC empties the file before the first byte is written, so a failure after this point loses
  // the old content. That is why `write_save_as` comes here only when the folder refused a new
  // file. The mode 0644 counts only if the file has to be created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(path + ": " + os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One `write` may take fewer bytes than asked: with 10 bytes to write and 4 taken, `done`
    // becomes 4 and the next turn offers the other 6.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error is kept before `close`, which may change `errno`; a write of zero bytes sets
      // none, so it is reported as EIO.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(path + ": " + os_error_text(error));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(path + ": " + os_error_text(errno));
  return {};
}

}  // namespace

std::string save_temp_prefix(const std::string& path) {
  const std::string name = file_name(path);
  // An empty name or one that is not valid UTF-8 is replaced by a plain word in the temporary
  // name.
  const std::string shown = !name.empty() && valid_utf8(name) ? name : tr("file", "fichier");
  return temp_sibling_name(shown, fmt::format(".brisklane-tmp-{}", ::getpid()), ATOMIC_SUFFIX_BYTES);
}

AtomicWrite save_text_file(const std::string& path, std::string_view bytes) {
  auto target = write_target(path);
  if (!target) return std::unexpected(AtomicWriteError{AtomicFailure::Failed, target.error()});
  struct stat st{};
  // An existing file keeps its permission bits: a mode of 0100600 masked with 07777 gives 0600. A
  // new file gets 0644.
  const mode_t mode = ::stat(target->c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  return try_write_file_atomic(*target, bytes, mode, save_temp_prefix(*target));
}

std::optional<SaveJob> begin_save(EditorState& state) {
  if (state.content != EditorContent::Loaded || state.read_only || !state.document) return std::nullopt;
  // One save at a time, and none during a reload. The flag set below is cleared by `finish_save`,
  // so each job begun must end there.
  if (state.saving || state.reloading) return std::nullopt;
  state.saving = true;
  std::optional<std::string> note = std::exchange(state.status_note, tr(SAVING_NOTE));
  // Settled before the job copies the document, so that the record and the job hold the same
  // encoding.
  state.document->encoding = encoding_to_save(state.buffer.substr(0, 3), state.document->encoding);
  // A conflict already recorded lets this save through: the first save finds the change and
  // `finish_save` fills `disk_conflict`, then the next one starts with `overwrite_change` set and
  // writes.
  return SaveJob{.path = state.path,
                 .text = state.buffer.str(),
                 .document = *state.document,
                 .stamp_at_open = state.stamp_at_open,
                 .overwrite_change = state.disk_conflict.has_value(),
                 .origin = state.origin,
                 .text_id = state.text_id,
                 .note_before = std::move(note)};
}

Result<SaveFound> write_save(const SaveJob& job) {
  // The file must still be there: if it was deleted since opening, the save fails here and does
  // not create it again.
  auto disk = read_stamp(job.path);
  if (!disk) return fail(disk.error());
  // Without an opening date nothing can be compared, so the file counts as changed. Otherwise a
  // different size or date is enough: 120 bytes at opening and 121 now is a change.
  const bool changed = !job.stamp_at_open.modified || disk->size != job.stamp_at_open.size ||
                       disk->modified != job.stamp_at_open.modified;
  // A change on disk is a successful result with nothing written; callers must look at
  // `changed_on_disk` before taking the save as done.
  if (changed && !job.overwrite_change) return SaveFound{.changed_on_disk = *disk};
  // Encoded here, on the worker: a long text in UTF-16 or with CR LF breaks takes a while.
  const Result<std::string> bytes = encode_for_save(job.text, job.document);
  if (!bytes) return fail(bytes.error());
  if (AtomicWrite written = save_text_file(job.path, *bytes); !written) return fail(written.error().text);
  SaveFound found;
  // The text is already written, so an unreadable stamp does not fail the save; `after` stays
  // empty and `finish_save` keeps the earlier stamp.
  if (auto after = read_stamp(job.path)) found.after = *after;
  return found;
}

// `state` may be null when no editor is left to update: the error message and the sending back are
// still decided from the job alone.
SaveOutcome finish_save(EditorState* state, const SaveJob& job, const Result<SaveFound>& found) {
  SaveOutcome out;
  const bool written = found && !found->changed_on_disk;
  if (written && job.origin.kind == EditOrigin::Kind::Remote && job.origin.remote) out.send_back = job.origin.remote;
  if (!found) out.message = EditorMessage{tr(CANNOT_SAVE), found.error()};
  if (!state) return out;
  state->saving = false;
  // Nothing written: the editor is as it was before the save.
  state->status_note = job.note_before;
  if (!found) return out;
  if (found->changed_on_disk) {
    if (!state->disk_conflict)
      state->disk_conflict =
          std::pair{stamp_line(OPENED_LINE, job.stamp_at_open), stamp_line(DISK_LINE, *found->changed_on_disk)};
    return out;
  }
  state->status_note.reset();
  if (out.send_back) state->status_note = tr(SENDING_NOTE);
  // Without the new stamp, the next save would take this very write for a change made by someone
  // else.
  if (found->after) state->stamp_at_open = *found->after;
  // The text may have changed while the worker was writing: if "abc" was saved and the buffer now
  // holds "abcd", the editor stays dirty.
  state->dirty = !(state->buffer == job.text);
  state->disk_conflict.reset();
  return out;
}

std::optional<EditorMessage> sent_back(EditorState* state, const std::string& path, const Status& sent,
                                       std::int64_t now) {
  // The local save is already done at this point, so only the note changes; `dirty` and the stamp
  // are left alone.
  if (sent) {
    if (state) state->status_note = fmt::format(fmt::runtime(tr("sent back - {}", "renvoye - {}")), format_date(now));
    return std::nullopt;
  }
  if (state)
    state->status_note = tr("saved locally; sending back to server failed (see above)",
                            "enregistre localement ; renvoi au serveur en echec (voir ci-dessus)");
  return EditorMessage{tr(CANNOT_SEND),
                       sent.error() + "\n\n" + fmt::format(fmt::runtime(tr(COPY_REMAINS)), display_text(path))};
}

bool begin_save_as(EditorState& state) {
  // Unlike `begin_save`, a read-only editor is accepted, since the text goes to a path chosen
  // later.
  if (state.content != EditorContent::Loaded || !state.document) return false;
  state.document->encoding = encoding_to_save(state.buffer.substr(0, 3), state.document->encoding);
  state.save_as_text = EditorState::SaveAsText{state.buffer.str(), *state.document};
  return true;
}

std::optional<SaveAsJob> begin_save_as_to(EditorState& state, const std::string& path) {
  // Refused before anything is taken, so the text set aside by `begin_save_as` is still there for
  // another try.
  if (!state.save_as_text || state.saving || state.reloading) return std::nullopt;
  state.saving = true;
  std::optional<std::string> note = std::exchange(state.status_note, tr(SAVING_NOTE));
  SaveAsJob job{.path = path,
                .written = std::move(*state.save_as_text),
                .text = state.buffer.str(),
                .text_id = state.text_id,
                .note_before = std::move(note)};
  // Moving the text out leaves the optional filled, so it is emptied here; a second call then
  // finds nothing to save.
  state.save_as_text.reset();
  return job;
}

// Three outcomes: an error, a write whose new stamp is known, or a write whose stamp could not be
// read (an empty optional). The chosen file is not compared with any earlier stamp.
Result<std::optional<DiskStamp>> write_save_as(const SaveAsJob& job) {
  const Result<std::string> encoded = encode_for_save(job.written.text, job.written.document);
  if (!encoded) return fail(encoded.error());
  const std::string& bytes = *encoded;
  if (AtomicWrite written = save_text_file(job.path, bytes); !written) {
    // Anything but a folder that refuses new files leaves the chosen file as it was: writing
    // it in place could lose both texts (a full disk).
    if (written.error().kind != AtomicFailure::SiblingRefused)
      return fail(written.error().text + "\n\n" + tr(FILE_UNCHANGED));
    if (Status in_place = write_in_place(job.path, bytes); !in_place) return fail(in_place.error());
  }
  std::optional<DiskStamp> after;
  if (auto stamp = read_stamp(job.path)) after = *stamp;
  return after;
}

void saved_as(EditorState& state, const SaveAsJob& job, const Result<std::optional<DiskStamp>>& written) {
  state.saving = false;
  if (!written) {
    // After a failure the editor keeps its path, title and origin; only the note goes back.
    state.status_note = job.note_before;
    return;
  }
  state.path = job.path;
  state.title = display_text(file_name(job.path));
  state.subtitle = has_parent(job.path) ? display_text(parent_path(job.path)) : std::string();
  // The record now stands for the new file, so the former origin goes along with the old path.
  state.origin = EditOrigin{};
  state.read_only = false;
  state.read_only_reason.reset();
  state.dirty = !(state.buffer == job.text);
  state.disk_conflict.reset();
  // The outer value is the result and the inner one the optional stamp, hence the two
  // dereferences.
  if (*written) state.stamp_at_open = **written;
  state.status_note = tr("saved under a new name", "enregistre sous un nouveau nom");
}

namespace {

Result<std::string> new_edit_folder(const UserFolders& folders, std::string_view name) {
  // Checked before the folder is made, so a refused name leaves no empty folder behind.
  if (!is_plain_name(name)) return fail("invalid name: " + display_text(name));
  return new_private_folder(folders, "brisklane_edit.");
}

}  // namespace

Result<PrivateFile> create_edit_copy(const UserFolders& folders, std::string_view name) {
  auto folder = new_edit_folder(folders, name);
  if (!folder) return fail(folder.error());
  return create_private_file(folders, *folder, name);
}

}  // namespace bl
