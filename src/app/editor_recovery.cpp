/*
 * Keeps the editor's unsaved text across the end of a session, through two kinds of file in one
 * folder: the copies themselves, and a note listing the paths the user has not been told of.
 * keep_unsaved_editor_text writes a copy and then adds it to the note; tell_kept_editor_text, at
 * the next start, reads the note, deletes it and shows its paths. The copies stay where they are.
 */
#include "app/editor_recovery.h"

#include <unistd.h>

#include <ctime>
#include <sstream>

#include "app/features/editor.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/atomic_file.h"
#include "platform/user_dirs.h"

namespace bl {

namespace {

const Text KEPT_TITLE{"Unsaved text kept", "Texte non enregistre garde"};
const Text KEPT_TEXT{"The session ended while the editor held unsaved changes: the text was kept in {}.",
                     "La session s'est terminee alors que l'editeur avait des modifications non enregistrees : "
                     "le texte a ete garde dans {}."};

// Lists the copies not yet told of, one path a line.
constexpr const char* UNTOLD = "untold";

// Local time with the year first, so that names in the folder sort by time.
std::string stamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &local);
  return text;
}

std::optional<std::string> folder_of_copies(const App& app) {
  const auto& state = app.context.store.folders.state;
  if (!state) return std::nullopt;
  return recovery_folder(*state);
}

}  // namespace

std::string recovery_folder(const std::string& state_folder) {
  return join_path(join_path(state_folder, "brisklane"), "recovered");
}

// The copy is written before the note, so the note does not name a copy whose writing failed. If
// only the note fails, the result is a failure although the copy is on the disk.
Result<std::optional<std::string>> keep_unsaved_editor_text(const App& app) {
  const auto& editor = app.features.editor->state;
  if (!editor || !editor->dirty) return std::optional<std::string>{};
  const auto folder = folder_of_copies(app);
  if (!folder) return fail("no state folder");
  if (Status made = create_private_folders(*folder); !made) return fail(made.error());
  const std::string name = editor->path.empty() ? std::string("untitled") : file_name(editor->path);
  // Random letters keep two copies of one second apart; the document's name says what it was.
  const std::string copy = join_path(*folder, stamp_now() + "-" + random_letters(6) + "-" + name);
  if (Status written = write_file_atomic(copy, editor->buffer.str()); !written) return fail(written.error());
  const std::string note = join_path(*folder, UNTOLD);
  // A note that is absent or cannot be read counts as empty. Otherwise its lines are kept and the
  // new path goes after them, so copies from several runs are told of together.
  const std::string listed = read_whole_file(note).value_or("");
  if (Status noted = write_file_atomic(note, listed + copy + "\n"); !noted) return fail(noted.error());
  return std::optional<std::string>{copy};
}

void tell_kept_editor_text(App& app) {
  const auto folder = folder_of_copies(app);
  if (!folder) return;
  const std::string note = join_path(*folder, UNTOLD);
  const auto listed = read_whole_file(note);
  // Deleting comes before showing because only one process can succeed in removing the file, and
  // that one shows the message.
  if (!listed || ::unlink(note.c_str()) != 0) return;  // told by a window that started beside this one
  std::istringstream lines(*listed);
  std::string copies;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) copies += (copies.empty() ? "" : ", ") + line;
  // A note holding only blank lines has been deleted by now, and no message appears.
  if (copies.empty()) return;
  show_message_dialog(app, tr(KEPT_TITLE), tr_filled(KEPT_TEXT, copies));
}

}  // namespace bl
