/*
 * Runs a pyftpdlib server on the loopback address as a child process, serving a folder of its own
 * under a random password. The constructor picks between the stock module and the embedded script,
 * starts it on a free port and keeps the arguments, so that a test can kill the server and bring
 * the same one back. Tests connect with params and read what the server wrote through log. Check
 * readiness before connecting, as a failed start does not throw.
 */
#include "support/ftp_server.h"

#include <signal.h>

#include <filesystem>
#include <random>

namespace bl {

namespace {

// pyftpdlib's own server, with EPSV removed from the commands it knows when an address is to be
// announced, its data connections throttled when a limit is given, and endless listings asked for.
constexpr const char* kCustomServer = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
from pyftpdlib.handlers import BufferedIteratorProducer
port, root, user, password, announced, limit, connections, endless, commands, no_mlst, shell = sys.argv[1:12]
if commands == "1":
    import logging
    from pyftpdlib.log import config_logging
    config_logging(level=logging.DEBUG)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
def endless_lines():
    n = 0
    while True:
        n += 1
        yield ("-rw-r--r--   1 ann ann  4096 Jan 01 12:00 file%09d.txt\r\n" % n).encode()
def endless_facts():
    n = 0
    while True:
        n += 1
        yield ("type=file;size=4096;modify=20240101120000; file%09d.txt\r\n" % n).encode()
class Handler(FTPHandler):
    argument = ""
    def pre_process_command(self, line, cmd, arg):
        self.argument = arg or ""
        return FTPHandler.pre_process_command(self, line, cmd, arg)
    def ftp_LIST(self, path):
        if endless == "1" and "endless" in path:
            self.push_dtp_data(BufferedIteratorProducer(endless_lines()), isproducer=True, cmd="LIST")
            return path
        if shell == "1" and " " in self.argument:
            lines = "".join("ls: cannot access '%s': No such file or directory\r\n" % w for w in self.argument.split())
            self.push_dtp_data(lines.encode(), cmd="LIST")
            return path
        return FTPHandler.ftp_LIST(self, path)
    def ftp_MLSD(self, path):
        if endless == "1" and "endless" in path:
            self.push_dtp_data(BufferedIteratorProducer(endless_facts()), isproducer=True, cmd="MLSD")
            return path
        return FTPHandler.ftp_MLSD(self, path)
Handler.authorizer = authorizer
if no_mlst == "1":
    Handler.proto_cmds = {k: v for k, v in Handler.proto_cmds.items() if k not in ("MLST", "MLSD")}
if announced:
    Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "EPSV"}
    Handler.masquerade_address = announced
if int(limit):
    class Throttled(ThrottledDTPHandler):
        read_limit = int(limit)
        write_limit = int(limit)
        ac_in_buffer_size = 1024
        ac_out_buffer_size = 1024
        auto_sized_buffers = False
    Handler.dtp_handler = Throttled
server = FTPServer(("127.0.0.1", int(port)), Handler)
server.max_cons_per_ip = int(connections)
server.serve_forever()
)";

// Drawn anew for each server object, so a client that reaches another test's server by mistake
// cannot log in to it.
std::string random_password() {
  std::random_device random;
  return "pw-" + std::to_string(random()) + "-" + std::to_string(random());
}

}  // namespace

FtpServer::FtpServer(FtpServerOptions options) : password_(random_password()) {
  // The folder must exist before the server starts, as it becomes the user's home there.
  std::filesystem::create_directories(root());
  // The arguments contain the port, so they are built inside the callback for the port it is
  // handed.
  StartedServer started = start_on_free_port([&](std::uint16_t port_number) {
    const std::string port = std::to_string(port_number);
    std::vector<std::string> argv;
    // With all options at their defaults the stock module is enough; a single one set selects the
    // script. The script unpacks its eleven arguments by position, so a new option has to be added
    // at the same place in both lists. Numbers travel as text and switches as "1" or "0"; a limit
    // of 0 leaves transfers unthrottled, and an empty address keeps EPSV.
    if (options.pasv_only_announcing.empty() && options.bytes_per_second == 0 && options.connections_per_address == 0 &&
        !options.endless_listings && !options.log_commands && !options.without_mlst && !options.list_through_shell)
      argv = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", port, "-w",
              "-d", root(), "-u", user_, "-P", password_};
    else
      argv = {"/usr/bin/python3", "-c", kCustomServer, port, root(), user_, password_, options.pasv_only_announcing,
              std::to_string(options.bytes_per_second), std::to_string(options.connections_per_address),
              options.endless_listings ? "1" : "0", options.log_commands ? "1" : "0", options.without_mlst ? "1" : "0",
              options.list_through_shell ? "1" : "0"};
    // Kept for start_again, which needs the same port, folder and password; a later run of the
    // callback overwrites an earlier one.
    argv_ = argv;
    return ServerProcess(argv, (dir_.path() / "server.log").string());
  });
  process_ = std::move(started.process);
  port_ = started.port;
  // Port 0 stands for a server that did not start.
  ready_ = port_ != 0;
}

void FtpServer::kill_now() {
  // SIGKILL cannot be handled, so the server ends without closing its sessions in an orderly way,
  // and clients see the connection break. The stop that follows then deals with a process already
  // told to die.
  if (process_.running()) ::kill(process_.pid(), SIGKILL);
  process_.stop();
}

bool FtpServer::start_again() {
  // The old arguments bring back the same port, user and password, and the served folder is still
  // in place, so parameters handed out earlier stay valid. Call it after kill_now, since the port
  // must be free again.
  process_ = ServerProcess(argv_, (dir_.path() / "server.log").string());
  ready_ = process_.wait_listening(port_);
  return ready_;
}

RemoteParams FtpServer::params() const {
  // The path "/" is the server's own root, which is the folder root() on this machine.
  return RemoteParams{"127.0.0.1", user_, password_, "/", port_, false, RemoteProtocol::Ftp};
}

// Read afresh on each call, so it holds what the server has written so far; the script logs at
// debug level only when `log_commands` is set.
std::string FtpServer::log() const { return read_file(dir_.path() / "server.log"); }

}  // namespace bl
