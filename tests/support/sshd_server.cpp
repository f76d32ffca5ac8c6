#include "support/sshd_server.h"

#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/process.h"
#include "support/wait.h"

namespace bl {
namespace {

constexpr const char* kUser = "blsftptest";
constexpr const char* kStateFolder = "/run/brisklane-test-sshd";

// Each byte gives two digits, high half first: 0xA7 becomes "a7", so 16 bytes make 32 characters.
std::string random_hex(std::size_t bytes) {
  std::random_device device;
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    static constexpr char digits[] = "0123456789abcdef";
    const unsigned value = device() & 0xFF;
    out += digits[value >> 4];
    out += digits[value & 0xF];
  }
  return out;
}

// A file that cannot be opened reads as empty. Callers rely on it: no password kept yet, or a
// process that is gone.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The account and its password are shared by every test process of the machine; the
// first one under the lock creates them, the others read the password it kept.
Result<std::string> test_account_password() {
  if (geteuid() != 0) return fail("needs root to create the test account");
  mkdir(kStateFolder, 0700);
  const std::string lock_path = std::string(kStateFolder) + "/lock";
  const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) return fail("cannot lock " + lock_path);
  // Closing the descriptor releases the lock on each return below. O_CLOEXEC keeps the programs
  // run meanwhile from holding it too.
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};

  const std::string secret_path = std::string(kStateFolder) + "/password";
  if (getpwnam(kUser) == nullptr) {
    const ProcessResult added = run_process({"/usr/sbin/useradd", "-m", "-s", "/bin/sh", kUser});
    if (added.exit_code != 0) return fail("useradd failed: " + added.err);
    // A password kept for an earlier account of this name does not fit the new one; without the
    // file, the code below sets a fresh password.
    unlink(secret_path.c_str());
  }
  std::string password = slurp(secret_path);
  if (!password.empty()) return password;

  password = random_hex(16);
  const std::string salt = "$6$" + random_hex(8);
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt.c_str(), &data);
  // crypt_r reports failure either as null or as a string that starts with '*'.
  if (hash == nullptr || hash[0] == '*') return fail("crypt failed");
  const ProcessResult set = run_process({"/usr/sbin/usermod", "-p", hash, kUser});
  if (set.exit_code != 0) return fail("usermod failed: " + set.err);
  // Written only after usermod has succeeded: if it fails, no password is kept and the next caller
  // tries again.
  std::ofstream(secret_path, std::ios::binary) << password;
  chmod(secret_path.c_str(), 0600);
  return password;
}

// A process's state letter and parent from /proc/<pid>/stat; state 0 once it is gone.
struct ProcessStat {
  char state = 0;
  pid_t parent = 0;
};
ProcessStat process_stat(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the last
  // ')' ends it. In "42 (a) b) S 7 ..." the text two characters further on starts with "S 7":
  // state S, parent 7.
  const auto close_paren = stat.rfind(')');
  ProcessStat out;
  if (close_paren == std::string::npos) return out;
  std::istringstream fields(stat.substr(close_paren + 2));
  fields >> out.state >> out.parent;
  return out;
}
char process_state(pid_t pid) { return process_stat(pid).state; }

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (const dirent* entry = readdir(proc)) {
    // Names that are not numbers, such as "self", give 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid > 0 && process_stat(pid).parent == parent) out.push_back(pid);
  }
  closedir(proc);
  return out;
}

}  // namespace

Result<std::unique_ptr<SshdServer>> SshdServer::start(const SshdOptions& options) {
  if (access("/usr/sbin/sshd", X_OK) != 0) return fail("/usr/sbin/sshd is not installed");
  Result<std::string> password = test_account_password();
  if (!password) return fail(password.error());
  const passwd* account = getpwnam(kUser);
  if (account == nullptr) return fail("no test account");

  std::unique_ptr<SshdServer> server(new SshdServer);
  server->user_ = kUser;
  server->password_ = *password;
  std::string root = (std::filesystem::temp_directory_path() / "brisklane_sshd_XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) return fail("mkdtemp failed");
  chmod(root.c_str(), 0755);  // the test account walks through it to its files
  // Set as soon as the folder exists, so that the destructor removes it when a later step returns
  // a failure.
  server->root_ = root;
  server->files_ = root + "/files";
  mkdir(server->files_.c_str(), 0755);
  if (chown(server->files_.c_str(), account->pw_uid, account->pw_gid) != 0) return fail("chown failed");
  mkdir("/run/sshd", 0755);  // sshd's privilege separation folder

  const std::string key = root + "/host_key";
  const ProcessResult made =
      run_process({"/usr/bin/ssh-keygen", "-q", "-t", options.host_key_type, "-N", "", "-f", key});
  if (made.exit_code != 0) return fail("ssh-keygen failed: " + made.err);
  server->host_key_pub_ = key + ".pub";
  std::string line = slurp(server->host_key_pub_);
  // "type base64 comment\n": keep the first two fields.
  const auto first = line.find(' ');
  const auto second = line.find(' ', first + 1);
  // "ssh-ed25519 AAAA me@host" becomes "ssh-ed25519 AAAA". Without a comment field there is no
  // second space, and the cut falls at the newline.
  server->host_key_line_ = line.substr(0, second == std::string::npos ? line.find('\n') : second);

  if (!options.authorized_key.empty()) {
    std::ofstream(root + "/authorized_keys") << options.authorized_key << '\n';
    chmod((root + "/authorized_keys").c_str(), 0644);
  }
  const bool keys = !options.authorized_key.empty();
  // The port is part of the config, so the file is written anew for each attempt.
  StartedServer started = start_on_free_port([&](std::uint16_t port) {
    std::ofstream config(root + "/sshd_config");
    config << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << key
           << "\nPidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
           << "PubkeyAuthentication " << (keys ? "yes" : "no") << "\nAuthorizedKeysFile "
           << (keys ? root + "/authorized_keys" : std::string("none")) << "\nPermitRootLogin no\nAllowUsers "
           << kUser << "\nStrictModes no\nLogLevel INFO\nMaxStartups 100\nMaxSessions 100\n";
    // For most keywords sshd keeps the first value it reads, so a line added here does not replace
    // a setting made above.
    for (const std::string& line : options.extra_config) config << line << '\n';
    if (!options.sftp_command.empty()) {
      config << "Subsystem sftp";
      for (const std::string& part : options.sftp_command) config << ' ' << part;
      config << '\n';
    }
    // Flushes the text to disk before sshd reads it.
    config.close();
    // -D keeps sshd in the foreground, so the pid started here is the listener that wait_listening
    // examines. -e sends its log to stderr, which ServerProcess appends to sshd.log.
    return ServerProcess({"/usr/sbin/sshd", "-D", "-e", "-f", root + "/sshd_config"}, root + "/sshd.log");
  });
  server->process_ = std::move(started.process);
  server->port_ = started.port;
  if (server->port_ == 0)
    return fail("sshd did not start: " + slurp(root + "/sshd.log"));
  return server;
}

SshdServer::~SshdServer() {
  // process_.stop() continues only the listener; connection processes stopped by pause() have to
  // be woken here to notice that their client is gone.
  resume();
  process_.stop();
  // Connection processes end when their client goes; none outlives the test's own client.
  std::error_code ec;
  if (!root_.empty()) std::filesystem::remove_all(root_, ec);
}

std::vector<pid_t> SshdServer::signal_tree(int signal_number, bool listener_too) {
  if (!process_.running()) return {};
  // The whole tree first: a killed parent's children would move to another parent.
  std::vector<pid_t> tree = {process_.pid()};
  // The list grows while it is walked, hence the index: a listener 100 with child 101, whose child
  // is 102, gives 100, 101, 102.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (pid_t child : children_of(tree[i])) tree.push_back(child);
  // The listener is needed as the root of the search, so it is taken out only now. Left alive, it
  // goes on accepting new connections.
  std::erase_if(tree, [&](pid_t pid) { return !listener_too && pid == process_.pid(); });
  for (pid_t pid : tree) kill(pid, signal_number);
  return tree;
}

std::string SshdServer::log() const { return slurp(root_ + "/sshd.log"); }

void SshdServer::pause() { signal_tree(SIGSTOP); }
void SshdServer::resume() { signal_tree(SIGCONT); }
void SshdServer::drop_connections() {
  // A killed process closes its end of the connection only once it is gone (a zombie or
  // reaped): the caller's next request must meet the closed connection.
  const std::vector<pid_t> killed = signal_tree(SIGKILL, false);
  // With no connection processes the condition holds at once.
  wait_until([&] {
    return std::all_of(killed.begin(), killed.end(), [](pid_t pid) {
      const char state = process_state(pid);
      return state == 'Z' || state == 0;
    });
  });
}

// Ends the SFTP side of each session but leaves its sshd processes alive, so the connection stays
// while the channel dies. Processes are matched by name, and a subsystem command that runs under
// another name is left alone.
void SshdServer::kill_sftp_subsystems() {
  if (!process_.running()) return;
  std::vector<pid_t> tree = {process_.pid()};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (pid_t child : children_of(tree[i])) tree.push_back(child);
  for (pid_t pid : tree) {
    if (slurp("/proc/" + std::to_string(pid) + "/comm") != "sftp-server\n") continue;
    // Returns once the process is gone, so the test's next request meets the dead channel.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // The handle was opened before the kill, so it still means this process even if its parent
    // reaps it and the pid is reused.
    kill(pid, SIGKILL);
    // Without a handle there is nothing to wait on, and the loop goes on right after the signal.
    if (handle < 0) continue;
    pollfd exited{handle, POLLIN, 0};
    // A pidfd becomes readable when its process ends; the wait is capped at ten seconds for each
    // process.
    poll(&exited, 1, 10000);
    close(handle);
  }
}

}  // namespace bl
