// Opening and saving against real files; what a server file's copy hands back for sending.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/paths.h"
#include "editor/editor.h"
#include "fixed_metrics.h"
#include "save_steps.h"
#include "platform/user_dirs.h"
#include "support/temp_dir.h"

namespace bl {
namespace {

EditorState opened(const std::string& path, EditOrigin origin = {}, std::optional<std::string> reason = {}) {
  auto state = open_editor_state(path, "t", "s", std::move(origin), std::move(reason), 1);
  EXPECT_TRUE(state) << (state ? "" : state.error());
  return state ? *state : EditorState{};
}

// Another program's write: new content and a modification time that surely differs.
void rewrite_elsewhere(const std::filesystem::path& file, const std::string& content) {
  TempDir other;
  const auto fresh = other.write("x", content);
  std::filesystem::copy_file(fresh, file, std::filesystem::copy_options::overwrite_existing);
  utimbuf times{1000000000, 1000000000};
  ASSERT_EQ(utime(file.c_str(), &times), 0);
}

// `cmp` of the two files: byte for byte the same.
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

enum class As : std::uint8_t { Root, Nobody };
// Runs `body` in a child process (as root or as an unprivileged user); its exit status.
int in_child(As as, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (as == As::Nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A "Save as" of `text` onto `target`: 0 when it succeeded, 1 when it failed.
int save_as(const std::string& target, std::string text) {
  EditorState s;
  s.document = TextDocument{};
  s.buffer = std::move(text);
  if (!begin_save_as(s)) return 2;
  const std::optional<SaveAsJob> job = begin_save_as_to(s, target);
  return job && write_save_as(*job) ? 0 : 1;
}

TEST(EditorSave, SaveAsOntoAFileOnAFullDiskLeavesItAsItWas) {
  TempDir dir;
  const std::string old_text = "the only copy of last year's accounts\n";
  const auto target = dir.write("accounts.txt", old_text);
  const auto original = dir.write("original", old_text);
  // At most 1,000 bytes fit: the sibling's write fails as on a full disk.
  const int status = in_child(As::Root, [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    return save_as(target.string(), std::string(5000, 'n'));
  });
  EXPECT_EQ(status, 1) << "the failure is said";
  EXPECT_TRUE(same_bytes(target, original));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("brisklane-tmp"), std::string::npos);
}

TEST(EditorSave, SaveAsIntoAFolderThatRefusesNewFilesWritesTheFileItself) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const auto locked = dir.mkdir("locked");  // root's, 0755: no new file for anyone else
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  const auto target = dir.write("locked/shared.txt", "old");
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  EXPECT_EQ(in_child(As::Nobody, [&] { return save_as(target.string(), "new"); }), 0);
  EXPECT_EQ(read_file(target), "new");
  // A file that cannot be written either: refused, and left as it was.
  const auto closed = dir.write("locked/closed.txt", "kept");
  EXPECT_EQ(in_child(As::Nobody, [&] { return save_as(closed.string(), "new"); }), 1);
  EXPECT_EQ(read_file(closed), "kept");
}

TEST(EditorSave, LongNamesAreSavedThroughAShortenedSibling) {
  TempDir dir;
  for (const std::size_t length : {230u, 255u}) {
    const auto file = dir.write(std::string(length, 'l'), "before\n");
    EditorState s = opened(file.string());
    s.buffer = "after\n";
    const SaveOutcome out = save_in_turn(s);
    EXPECT_FALSE(out.message) << out.message->text;
    EXPECT_EQ(read_file(file), "after\n") << length;
    EXPECT_LE(save_temp_prefix(file.string()).size() + 7, 255u);
  }
}

TEST(EditorSave, ExternalChangeFirstSaveWritesNothingSecondWrites) {
  TempDir dir;
  const auto file = dir.write("a.txt", "one\r\n");
  EditorState s = opened(file.string());
  s.buffer = "mine\n";
  s.dirty = true;
  rewrite_elsewhere(file, "theirs");
  EXPECT_FALSE(save_in_turn(s).message);
  ASSERT_TRUE(s.disk_conflict);
  EXPECT_EQ(read_file(file), "theirs");
  EXPECT_TRUE(s.dirty);
  save_in_turn(s);
  EXPECT_EQ(read_file(file), "mine\r\n");
  EXPECT_FALSE(s.disk_conflict);
  EXPECT_FALSE(s.dirty);
  // Saving twice in a row never raises the banner.
  save_in_turn(s);
  EXPECT_FALSE(s.disk_conflict);
}

TEST(EditorSave, DeletedFileReloadAndSaveFailuresKeepTheText) {
  TempDir dir;
  const auto file = dir.write("a.txt", "one");
  EditorState s = opened(file.string());
  s.buffer = "edited";
  s.dirty = true;
  std::filesystem::remove(file);
  const SaveOutcome out = save_in_turn(s);
  ASSERT_TRUE(out.message);
  EXPECT_EQ(s.buffer, "edited");
  EXPECT_TRUE(s.dirty);
  EXPECT_FALSE(reload_in_turn(s));
  EXPECT_EQ(s.buffer, "edited");
}

TEST(EditorSave, ReloadRecomputesMatchesAndCanTurnTooLarge) {
  TempDir dir;
  const auto file = dir.write("a.txt", "abcabc");
  EditorState s = opened(file.string());
  s.find_query = "abc";
  find_matches(s);
  rewrite_elsewhere(file, "abc");
  ASSERT_TRUE(reload_in_turn(s));
  EXPECT_EQ(s.matches.size(), 1u);
  rewrite_elsewhere(file, std::string(EDIT_LIMIT + 1, 'a'));
  ASSERT_TRUE(reload_in_turn(s));
  EXPECT_EQ(s.content, EditorContent::TooLarge);
  EXPECT_FALSE(s.document);
  EXPECT_FALSE(save_in_turn(s).message);  // nothing to save, nothing said
}

// The text read on the worker is the one the editor holds: the frame that takes an opening or a
// reload moves it in without copying it, the document keeps no second copy, and the room to
// type into is already made.
TEST(EditorOpen, TheTextReadOnTheWorkerIsTakenWithoutACopy) {
  TempDir dir;
  const std::string text(256 * 1024, 'a');
  const auto file = dir.write("a.txt", text);
  const auto taken_as_read = [&](auto take) {
    Result<TextLoad> load = load_text_document(file.string());
    ASSERT_TRUE(load && std::holds_alternative<TextLoaded>(*load));
    const char* read = std::get<TextLoaded>(*load).document.text.data();
    const EditorState& state = take(std::move(load));
    EXPECT_EQ(state.buffer, text);
    EXPECT_EQ(state.buffer.whole().data(), read) << "the text was copied";
    EXPECT_GE(state.buffer.capacity(), text.size() + text.size() / 8);
    ASSERT_TRUE(state.document);
    EXPECT_TRUE(state.document->text.empty()) << "the text is held twice";
  };
  EditorState opening;
  taken_as_read([&](Result<TextLoad> load) -> const EditorState& {
    return opening = new_editor_state(std::move(*load), file.string(), "t", "s", {}, std::nullopt, 1);
  });
  EditorState reloaded = opened(file.string());
  taken_as_read([&](Result<TextLoad> load) -> const EditorState& {
    EXPECT_TRUE(reload_editor(reloaded, std::move(load)));
    return reloaded;
  });
}

TEST(EditorOpen, ReadOnlyReasons) {
  TempDir dir;
  UI_LANG = 1;
  const auto archived = dir.write("entry.txt", "x");
  EditorState a = opened(archived.string(), EditOrigin{.kind = EditOrigin::Kind::Archive}, tr(ARCHIVE_REASON));
  EXPECT_TRUE(a.read_only);
  a.buffer = "changed";
  EXPECT_FALSE(save_in_turn(a).message);
  EXPECT_EQ(read_file(archived), "x");

  // Characters beyond U+FFFF survive editing around them and saving.
  const auto emoji = dir.write("emoji.txt", "smile \xF0\x9F\x98\x80!");
  EditorState e = opened(emoji.string());
  EXPECT_FALSE(e.read_only);
  e.area.selection = {10, 10};
  const TextMetrics m = fixed_metrics(1, 1);
  run_text_command(e, m, TextCommand::Left, false);
  EXPECT_EQ(e.area.selection.end, 6u);  // over the whole character
  type_text(e, "\xF0\x9F\x8E\x89 ");
  run_text_command(e, m, TextCommand::Delete, false);
  EXPECT_FALSE(save_in_turn(e).message);
  EXPECT_EQ(read_file(emoji), "smile \xF0\x9F\x8E\x89 !");

  const auto locked = dir.write("locked.txt", "x");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  EditorState l = opened(locked.string());
  EXPECT_EQ(l.read_only_reason, std::optional<std::string>("read-only attribute (R)"));
  const std::optional<std::string> protected_file = read_only_to_remove(l);
  ASSERT_EQ(protected_file, locked.string());
  ASSERT_TRUE(add_write_permission(*protected_file));
  EXPECT_NE(std::filesystem::status(locked).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);

  const auto big = dir.write("big.txt", std::string(EDIT_LIMIT + 1, 'a'));
  EditorState b = opened(big.string(), {}, "reason dropped");
  EXPECT_EQ(b.content, EditorContent::TooLarge);
  EXPECT_FALSE(b.read_only_reason);
  EXPECT_NE(editor_text_id(1), editor_text_id(2));
}

TEST(EditorSave, SaveAsMovesTheEditorToTheNewFile) {
  TempDir dir;
  const auto file = dir.write("a.txt", "x\r\n");
  EditorState s = opened(file.string(), EditOrigin{.kind = EditOrigin::Kind::Archive}, "from an archive");
  s.buffer = "y\n";
  ASSERT_TRUE(begin_save_as(s));
  s.buffer = "typed after";  // the bytes were made when asked for
  const std::string target = (dir.path() / "b.txt").string();
  const std::optional<SaveAsJob> job = begin_save_as_to(s, target);
  ASSERT_TRUE(job);
  EXPECT_TRUE(s.saving);
  EXPECT_FALSE(begin_save(s)) << "one save at a time";
  s.buffer = "typed while it was written";
  saved_as(s, *job, write_save_as(*job));
  EXPECT_EQ(read_file(target), "y\r\n");
  EXPECT_EQ(s.path, target);
  EXPECT_FALSE(s.read_only);
  EXPECT_EQ(s.origin.kind, EditOrigin::Kind::Local);
  EXPECT_FALSE(s.saving);
  EXPECT_TRUE(s.dirty) << "the text typed during the write is not on disk";
  EXPECT_TRUE(s.status_note);
}

// A text beginning with U+FEFF or U+FFFE, typed into a file of each encoding, is saved so that
// it reopens with it (a mark written before it), or not at all: then the save says why and the
// file stays as it was.
TEST(EditorSave, ATextBeginningWithAByteOrderMarkCharacterReopensWithIt) {
  UI_LANG = 1;
  const std::string feff = "\xEF\xBB\xBF", fffe = "\xEF\xBF\xBE";
  const std::string le("\xFF\xFE" "a\0b\0", 6), be("\xFE\xFF\0a\0b", 6);
  struct Case {
    std::string file;
    std::string typed;    // at the text's start
    std::string written;  // none: the save refuses
    TextEncoding reopened;
    std::string reopened_text;
  };
  const Case cases[] = {
      {"ab", feff, feff + feff + "ab", TextEncoding::Utf8Bom, feff + "ab"},
      {feff + "ab", feff, feff + feff + "ab", TextEncoding::Utf8Bom, feff + "ab"},
      {"ab", fffe, fffe + "ab", TextEncoding::Utf8, fffe + "ab"},
      {le, feff, std::string("\xFF\xFE\xFF\xFE\xFF\xFE" "a\0b\0", 10), TextEncoding::Utf16Le, feff + "ab"},
      {le, fffe, std::string("\xFF\xFE\xFF\xFE\xFE\xFF" "a\0b\0", 10), TextEncoding::Utf16Le, fffe + "ab"},
      {be, feff, std::string("\xFE\xFF\xFE\xFF\xFE\xFF\0a\0b", 10), TextEncoding::Utf16Be, feff + "ab"},
      {be, fffe, std::string("\xFE\xFF\xFE\xFF\xFF\xFE\0a\0b", 10), TextEncoding::Utf16Be, fffe + "ab"},
      // U+BBEF then U+00BF: units whose bytes are the UTF-8 mark.
      {le, "\xEB\xAF\xAF\xC2\xBF", std::string("\xFF\xFE\xFF\xFE\xEF\xBB\xBF\0a\0b\0", 12), TextEncoding::Utf16Le,
       "\xEB\xAF\xAF\xC2\xBF" "ab"},
      // Windows-1252 has no U+FEFF: written as its number, as any such character is.
      {"\xE9t\xE9", feff, "&#65279;\xE9t\xE9", TextEncoding::Windows1252, "&#65279;\xC3\xA9t\xC3\xA9"},
      // But "ÿþ" and "ï»¿" are the bytes of a mark there, which it cannot write before them.
      {"\xE9t\xE9", "\xC3\xBF\xC3\xBE", "", TextEncoding::Windows1252, ""},
      {"\xE9t\xE9", "\xC3\xAF\xC2\xBB\xC2\xBF", "", TextEncoding::Windows1252, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = testing::PrintToString(c.file) + " + " + testing::PrintToString(c.typed);
    const auto file = dir.write("f.txt", c.file);
    EditorState s = opened(file.string());
    ASSERT_FALSE(s.read_only) << name;
    click_text(s, 0, TextClick::Place);
    type_text(s, c.typed);
    const SaveOutcome out = save_in_turn(s);
    if (c.written.empty()) {
      ASSERT_TRUE(out.message) << name;
      EXPECT_EQ(out.message->title, "Cannot save");
      EXPECT_NE(out.message->text.find("byte-order mark"), std::string::npos) << out.message->text;
      EXPECT_EQ(read_file(file), c.file) << name;
      EXPECT_TRUE(s.dirty) << name;
      continue;
    }
    EXPECT_FALSE(out.message) << name;
    EXPECT_EQ(read_file(file), c.written) << name;
    EXPECT_EQ(s.document->encoding, c.reopened) << name << ": the status bar shows what was written";
    EditorState again = opened(file.string());
    EXPECT_EQ(again.buffer, c.reopened_text) << name;
    EXPECT_EQ(again.document->encoding, c.reopened) << name;
    EXPECT_FALSE(again.read_only) << name;
    EXPECT_FALSE(save_in_turn(again).message) << name;
    EXPECT_EQ(read_file(file), c.written) << name << ": saved unchanged, the same bytes";
  }
  // "Save as" writes it the same way.
  const std::string target = (dir.path() / "as.txt").string();
  ASSERT_EQ(save_as(target, feff + "ab"), 0);
  EXPECT_EQ(read_file(target), feff + feff + "ab");
}

TEST(EditCopies, EachEditGetsItsOwnPrivateFolder) {
  TempDir dir;
  UserFolders folders{.cache = dir.str()};
  auto first = create_edit_copy(folders, "same.txt");
  auto second = create_edit_copy(folders, "same.txt");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(file_name(first->path()), "same.txt");
  struct stat st{};
  ASSERT_EQ(stat(first->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(std::filesystem::path(first->path()).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(create_edit_copy(folders, "../evil"));
  EXPECT_FALSE(create_edit_copy(folders, "a/b"));
}

// A server file's copy: the save writes it and hands the upload back; how the upload ended is
// then noted in the editor that saved, and a failure names the copy that keeps the text.
TEST(EditorRemote, SaveHandsTheUploadBackAndNotesHowItEnded) {
  TempDir dir;
  UI_LANG = 1;
  const auto copy = dir.write("remote.txt", "on the server\n");
  const RemoteOrigin origin{RemoteParams{.host = "nas"}, "/srv/remote.txt", Side::Right};
  EditorState s = opened(copy.string(), EditOrigin{.kind = EditOrigin::Kind::Remote, .remote = origin});
  s.buffer = "edited here\n";
  s.dirty = true;
  const SaveOutcome out = save_in_turn(s);
  EXPECT_FALSE(out.message);
  ASSERT_TRUE(out.send_back);
  EXPECT_EQ(out.send_back->remote_path, "/srv/remote.txt");
  EXPECT_EQ(out.send_back->side, Side::Right);
  EXPECT_EQ(read_file(copy), "edited here\n");
  EXPECT_FALSE(s.dirty);
  EXPECT_EQ(s.status_note, std::optional<std::string>("saved locally; sending back to server\u2026"));

  EXPECT_FALSE(sent_back(&s, copy.string(), {}, 0));
  ASSERT_TRUE(s.status_note);
  EXPECT_TRUE(s.status_note->starts_with("sent back - ")) << *s.status_note;

  const auto failed = sent_back(&s, copy.string(), fail("Connection refused"), 0);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->title, "Cannot send back to server");
  EXPECT_EQ(failed->text, "Connection refused\n\nThe locally edited copy remains available: " + copy.string());
  EXPECT_EQ(s.status_note, std::optional<std::string>("saved locally; sending back to server failed (see above)"));
  // The editor closed meanwhile: the message alone.
  EXPECT_TRUE(sent_back(nullptr, copy.string(), fail("Timeout"), 0));

  // A local file hands nothing back.
  const auto local = dir.write("local.txt", "x");
  EditorState l = opened(local.string());
  l.buffer = "y";
  EXPECT_FALSE(save_in_turn(l).send_back);
  EXPECT_FALSE(l.status_note);
}

}  // namespace
}  // namespace bl
