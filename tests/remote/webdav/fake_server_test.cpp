// What real servers will not do on request, from an in-process fake: the request as sent,
// 207 replies to changes, redirects elsewhere and to http, and servers that go quiet.
#include "remote/webdav/webdav.h"

#include "http_fake.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/webdav_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace bl {
namespace {

namespace fs = std::filesystem;

// Names only the root, which is the listed folder itself, so it reads as a successful listing with
// no rows.
const std::string kEmptyListing =
    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/</d:href></d:response>"
    "</d:multistatus>";

FakeReply multistatus(std::string body) { return FakeReply{.status = 207, .body = std::move(body)}; }

// Unless a test changes them, the credentials are u and p, which is "Basic dTpw" on the wire.
RemoteParams params_for(const HttpFake& fake, bool https = false) {
  return RemoteParams{.host = "127.0.0.1",
                      .username = "u",
                      .password = "p",
                      .root_path = "/",
                      .port = fake.port(),
                      .insecure_http = !https,
                      .protocol = RemoteProtocol::WebDav};
}

// The root listing is registered first because webdav_connect already asks for it. Setting a CA
// file also switches the default params to https. A failed connection gives nullptr, so callers
// assert on the result before using it.
std::unique_ptr<RemoteFs> connect(HttpFake& fake, WebDavOptions options = {}, RemoteParams params = {}) {
  fake.on("PROPFIND", "/", multistatus(kEmptyListing));
  // An empty host is the sign that the caller passed no params.
  if (params.host.empty()) params = params_for(fake, !options.ca_file.empty());
  auto fs = webdav_connect(params, options);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning a pointer cannot do.
  EXPECT_TRUE(fs) << fs.error();
  return fs ? std::move(*fs) : nullptr;
}

// Searches from the newest request back. The pointer goes into the caller's vector, so on a
// temporary such as fake.requests() it may be used only within the same expression; nullptr when
// no request has that method.
const FakeRequest* last(const std::vector<FakeRequest>& requests, std::string_view method) {
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->method == method) return &*it;
  return nullptr;
}

TEST(WebDavFake, RequestsCarryTheirMethodHeadersAndCredentials) {
  HttpFake fake;
  ASSERT_TRUE(fake.started());
  fake.on("MOVE", "/a b", FakeReply{.status = 201});  // the fake sees paths decoded
  RemoteParams anonymous = params_for(fake);
  anonymous.username.clear();
  anonymous.password.clear();
  auto dav = connect(fake, {}, anonymous);
  ASSERT_TRUE(dav);
  ASSERT_TRUE(dav->rename("/a b", "/ü/x+y"));

  const auto requests = fake.requests();
  const FakeRequest* propfind = last(requests, "PROPFIND");
  ASSERT_TRUE(propfind);
  // The exact size and the opening lines pin the body, so a change to the properties asked for
  // shows up here.
  EXPECT_EQ(propfind->body.size(), 176u);
  EXPECT_EQ(propfind->body.find("displayname"), std::string::npos) << "no property the reader does not read";
  EXPECT_TRUE(propfind->body.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind xmlns:d=\"DAV:\">\n"));
  EXPECT_EQ(propfind->headers.at("depth"), "1");
  EXPECT_EQ(propfind->headers.at("content-type"), "application/xml");
  // Og== is the base64 of a lone colon, the separator between an empty name and an empty password.
  EXPECT_EQ(propfind->authorization, "Basic Og==");  // sent even with no name and no password
  EXPECT_FALSE(propfind->headers.contains("user-agent"));
  const FakeRequest* move = last(requests, "MOVE");
  ASSERT_TRUE(move);
  // The destination is a full URL with the path percent-encoded: ü becomes its two UTF-8 bytes,
  // and + becomes %2B while the slashes stay.
  EXPECT_EQ(move->headers.at("destination"), fmt::format("http://127.0.0.1:{}/%C3%BC/x%2By", fake.port()));
  // F forbids replacing an existing target, so the server answers 412 when the name is taken.
  EXPECT_EQ(move->headers.at("overwrite"), "F");
}

// Apache redirects a collection named without its slash, nginx refuses it: the MOVE goes again
// with both named as collections, so a taken name reads as taken (412), not as a redirect.
TEST(WebDavFake, AFolderMovedOntoATakenNameIsRefusedAsTaken) {
  HttpFake fake;
  auto dav = connect(fake);
  ASSERT_TRUE(dav);
  const std::string base = fmt::format("http://127.0.0.1:{}", fake.port());
  // Three first answers to a MOVE without the slash: a redirect to the same path plus a slash, a
  // plain 400, and a redirect to another path. The first two lead to a second MOVE with slashes;
  // the third is reported as it stands.
  fake.on("MOVE", "/dir", FakeReply{.status = 301, .headers = {{"Location", base + "/dir/"}}});
  fake.on("MOVE", "/dir/", FakeReply{.status = 412});
  fake.on("MOVE", "/refused", FakeReply{.status = 400});
  fake.on("MOVE", "/refused/", FakeReply{.status = 201});
  fake.on("MOVE", "/away", FakeReply{.status = 301, .headers = {{"Location", base + "/elsewhere"}}});
  // UI_LANG is global and selects the language of the messages; 1 gives the English text compared
  // here. It goes back to 0 so that later tests start from the same state.
  UI_LANG = 1;
  EXPECT_EQ(dav->rename("/dir", "/taken").error(), "An item with this name already exists: taken");
  UI_LANG = 0;
  const std::vector<FakeRequest> requests = fake.requests();
  const FakeRequest* move = last(requests, "MOVE");
  ASSERT_TRUE(move);
  // The last MOVE is the repeated one: source and destination both carry the slash, and its 412
  // produced the message above.
  EXPECT_EQ(move->path, "/dir/");
  EXPECT_EQ(move->headers.at("destination"), base + "/taken/");
  EXPECT_TRUE(dav->rename("/refused", "/accepted"));
  EXPECT_EQ(last(fake.requests(), "MOVE")->headers.at("destination"), base + "/accepted/");
  EXPECT_EQ(dav->rename("/away", "/b").error(), "HTTP 301 Moved Permanently") << "a MOVE never follows elsewhere";
}

TEST(WebDavFake, ABadHostFailsTheConnectionBeforeAnythingIsSent) {
  // A space, an IPv6 address without brackets, whose colons run into the one before the port, and
  // a line break that would start a header of its own. Each must fail while the URL is being made
  // up, and the error still names that URL.
  for (const char* host : {"a b", "::1", "127.0.0.1\r\nx-injected: 1"}) {
    const RemoteParams params{.host = host, .root_path = "/", .port = 8080, .protocol = RemoteProtocol::WebDav};
    const auto fs = webdav_connect(params);
    ASSERT_FALSE(fs) << host;
    // The scheme is https because insecure_http is left unset.
    EXPECT_NE(fs.error().find(" for url (https://"), std::string::npos) << fs.error();
  }
}

TEST(WebDavFake, ARefusedConnectionGivesTheShortReason) {
  const ClosedPort closed;
  const RemoteParams params{.host = "127.0.0.1", .root_path = "/", .port = closed.port(), .insecure_http = true,
                            .protocol = RemoteProtocol::WebDav};
  const auto fs = webdav_connect(params);
  ASSERT_FALSE(fs);
  // Compared whole, so details that vary from run to run, such as how long the attempt took,
  // cannot be part of the message.
  EXPECT_EQ(fs.error(), fmt::format("Couldn't connect to server for url (http://127.0.0.1:{}/)", closed.port()));
}

TEST(WebDavFake, APropfindAnsweredWithPlain200IsReadAsAListing) {
  HttpFake fake;
  auto dav = connect(fake);
  ASSERT_TRUE(dav);
  // The folder is asked for with a trailing slash although list_dir gets "/docs". The reply leaves
  // out the folder itself, so its single response must come back as the single row.
  fake.on("PROPFIND", "/docs/",
          FakeReply{.status = 200,
                    .body = "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/docs/a</d:href></d:response>"
                            "</d:multistatus>"});
  const auto listed = dav->list_dir("/docs");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "a");
}

TEST(WebDavFake, AMultiStatusReplyToAChangeIsAFailureNamingTheMembers) {
  HttpFake fake;
  auto dav = connect(fake);
  ASSERT_TRUE(dav);
  // 207 lies in the 2xx range but may carry failures of single members, so a change answered with
  // it counts as failed. The member's href is shown decoded, with its own status in brackets.
  fake.on("DELETE", "/dir/",
          multistatus("<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/dir/locked%20file.txt</d:href>"
                      "<d:status>HTTP/1.1 423 Locked</d:status></d:response></d:multistatus>"));
  // With no member to name, or a body that is not XML, the error falls back to the bare status and
  // says nothing of the parsing.
  fake.on("MOVE", "/a", multistatus("<d:multistatus xmlns:d=\"DAV:\"></d:multistatus>"));
  fake.on("MKCOL", "/m/", multistatus("not xml"));
  EXPECT_EQ(dav->remove_dir("/dir").error(), "HTTP 207 Multi-Status: /dir/locked file.txt (423 Locked)");
  EXPECT_EQ(dav->rename("/a", "/b").error(), "HTTP 207 Multi-Status");
  EXPECT_EQ(dav->create_dir("/m").error(), "HTTP 207 Multi-Status");
}

TEST(WebDavFake, CredentialsNeverLeaveTheBaseHost) {
  // A second loopback address makes this a different host and not merely a different port.
  HttpFake elsewhere("127.0.0.2");
  ASSERT_TRUE(elsewhere.started());
  elsewhere.on("PROPFIND", "/there/", multistatus(kEmptyListing));
  HttpFake fake;
  auto dav = connect(fake);
  ASSERT_TRUE(dav);
  fake.on("PROPFIND", "/moved/",
          FakeReply{.status = 302,
                    .headers = {{"Location", fmt::format("http://127.0.0.2:{}/there/", elsewhere.port())}}});
  // The redirect is followed and the listing succeeds; only the credentials stay behind.
  ASSERT_TRUE(dav->list_dir("/moved"));
  const auto there = elsewhere.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].method, "PROPFIND");
  // nullopt means the header was absent altogether, which differs from one sent empty.
  EXPECT_EQ(there[0].authorization, std::nullopt);
  // The base host did get the credentials (u:p in base64), so their absence elsewhere is not
  // because none were set.
  EXPECT_EQ(last(fake.requests(), "PROPFIND")->authorization, "Basic dTpw");
}

TEST(WebDavFake, HttpsNeverFollowsARedirectToHttp) {
  TempDir keys;
  const std::string cert = (keys.path() / "cert.pem").string(), key = (keys.path() / "key.pem").string();
  ASSERT_TRUE(make_loopback_certificate(cert, key));
  HttpFake plain;
  HttpFake secure("127.0.0.1", read_file(cert), read_file(key));
  ASSERT_TRUE(secure.started());
  // The server's own certificate serves as the CA file, so the TLS connection is accepted; it also
  // makes connect() choose https.
  auto dav = connect(secure, WebDavOptions{.ca_file = cert});
  ASSERT_TRUE(dav);
  // The target is the plain fake on the same address, so the scheme and port are what change.
  secure.on("PROPFIND", "/moved/",
            FakeReply{.status = 301, .headers = {{"Location", fmt::format("http://127.0.0.1:{}/", plain.port())}}});
  const auto listed = dav->list_dir("/moved");
  ASSERT_FALSE(listed);
  // The error names the https address that was asked for, not the target of the redirect.
  EXPECT_NE(listed.error().find(fmt::format("for url (https://127.0.0.1:{}/moved/)", secure.port())), std::string::npos)
      << listed.error();
  // Proves that no request reached the http server, not just that the listing failed.
  EXPECT_TRUE(plain.requests().empty());
}

TEST(WebDavFake, AServerThatGoesQuietFailsAfterTheTimeOut) {
  UI_LANG = 1;
  HttpFake fake;
  auto dav = connect(fake, WebDavOptions{.timeout = std::chrono::seconds(1)});
  ASSERT_TRUE(dav);
  // Sends 100,000 bytes, announces 1,000,000 and then stays silent with the connection open, so
  // only the client's own time-out can end the download.
  fake.on("GET", "/big", FakeReply{.body = std::string(100000, 'x'), .announced_length = 1000000});
  // The first 60 bytes end inside the opening tag of the response element, so the listing is
  // incomplete when the silence begins.
  fake.on("PROPFIND", "/cut/", FakeReply{.status = 207, .body = kEmptyListing.substr(0, 60), .announced_length = 4000});
  // The delay of 5 s is well past the time-out of 1 s, so the client gives up before any reply
  // head comes.
  fake.on("MKCOL", "/slow/", FakeReply{.status = 201, .head_delay = std::chrono::seconds(5)});
  TempDir local;
  // An older file already stands at the target, to show what a failed download does to it.
  const fs::path target = local.write("big", "old");

  // Only the start of the message is built; the URL that follows is left out of the comparison.
  const auto idle = [](std::string_view step) {
    return fmt::format("timed out during {}: nothing received or sent for 1 s for url (", step);
  };
  ByteCounter counter{0};
  const auto started = std::chrono::steady_clock::now();
  const TransferOutcome down = dav->download("/big", target.string(), counter, CancelSignal::never());
  // The time-out is 1 s; the margin allows for a slow machine and still catches a wait that
  // ignores the option.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(down.kind, TransferKind::Failed);
  EXPECT_TRUE(down.error.starts_with(idle("GET"))) << down.error;
  // The counter keeps the bytes that did arrive, even though the transfer failed.
  EXPECT_EQ(counter.load(), 100000u);
  // The old content survives, and the folder still holds one entry, so no partial file is left
  // beside the target.
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);

  EXPECT_TRUE(dav->list_dir("/cut").error().starts_with(idle("PROPFIND")));
  // Only body bytes count as moving: a head that does not come is a slow reply, not silence.
  const std::string slow = dav->create_dir("/slow").error();
  EXPECT_TRUE(slow.starts_with("timed out during MKCOL: the server's reply took longer than 1 s for url (")) << slow;
  UI_LANG = 0;
}

// A header line past libcurl's limit (which the fake cannot send): the text says so, where
// libcurl says "Out of memory".
TEST(WebDavFake, AnEndlessHeaderLineIsNamedAsSuch) {
  // In a raw string the \r\n sequences reach Python unchanged, and Python turns them into line
  // ends. The OSError is swallowed because the client may hang up in the middle of the long line,
  // and the loop has to go on accepting.
  static constexpr const char* kLongHeader = R"(
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(4)
while True:
    c, _ = server.accept()
    c.recv(65536)
    try:
        c.sendall(b"HTTP/1.1 207 Multi-Status\r\nX-Long: " + b"h" * 300000 + b"\r\n\r\n")
    except OSError:
        pass
    c.close()
)";
  TempDir dir;
  const StartedServer server = start_on_free_port([&](std::uint16_t port) {
    return ServerProcess({"/usr/bin/python3", "-c", kLongHeader, std::to_string(port)}, (dir.path() / "log").string());
  });
  // Port 0 means that the server could not be started.
  ASSERT_NE(server.port, 0);
  RemoteParams params{.host = "127.0.0.1", .root_path = "/", .port = server.port, .insecure_http = true,
                      .protocol = RemoteProtocol::WebDav};
  // Set only around the call and put back before the assertions, since a failed ASSERT leaves the
  // test at once.
  UI_LANG = 1;
  const auto fs = webdav_connect(params);
  UI_LANG = 0;
  ASSERT_FALSE(fs);
  EXPECT_TRUE(fs.error().starts_with("the server's reply held a header line too long to read for url (")) << fs.error();
}

TEST(WebDavFake, AnEndlessListingStopsAtItsLimitOrACancel) {
  UI_LANG = 1;
  HttpFake fake;
  const std::string start = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">";
  // Builds a 207 whose opening is sent once and whose second text then repeats for as long as the
  // client reads, so a listing ends only if the client stops it.
  const auto endless = [&](std::string opening, std::string repeated) {
    FakeReply reply = multistatus(std::move(opening));
    reply.repeated = std::move(repeated);
    return reply;
  };
  fake.on("PROPFIND", "/many/", endless(start, "<d:response><d:href>/many/f</d:href></d:response>"));
  // One name that never ends: only the byte limit stops it, the text kept no longer than its own limit.
  fake.on("PROPFIND", "/long/", endless(start + "<d:response><d:href>/long/", "x"));
  // Hostile shapes that cost memory or a core rather than entries.
  fake.on("PROPFIND", "/deep/", endless(start, "<d:x>"));
  fake.on("PROPFIND", "/comment/", endless(start + "<!--", "x"));
  fake.on("PROPFIND", "/attribute/", endless(start + "<d:response a=\"", "x"));
  // Every name is looked up in the prefixes bound around it.
  std::string bound = start + "<d:response";
  // 300 prefixes bound on a single element, past the limit of 256 that the case below expects.
  for (int i = 0; i < 300; ++i) bound += fmt::format(" xmlns:p{}=\"urn:p\"", i);
  fake.on("PROPFIND", "/prefixes/", endless(bound + ">", "<d:x/>"));
  struct Case {
    std::string path;
    ListingLimits limits;
    std::string error;
  };
  // Each case is set up to hit one limit first. "/many" gets a byte limit of 1 GB, so its 5,000
  // entries are reached long before it; "/long" never completes an entry, so its 4 MB run out. The
  // others keep the default limits and must stop on nesting, on a token that never closes, or on
  // the prefixes.
  const Case cases[] = {
      {"/many", {.bytes = 1 << 30, .entries = 5000}, "it passed the limit of 5,000 entries."},
      {"/long", {.bytes = 4 << 20, .entries = 5000}, "it passed the limit of 4 MB."},
      {"/deep", {}, "it passed the limit of 256 nested elements."},
      {"/comment", {}, "it passed the limit of 1 MB in one XML token."},
      {"/attribute", {}, "it passed the limit of 1 MB in one XML token."},
      {"/prefixes", {}, "it passed the limit of 256 namespace prefixes."},
  };
  for (const Case& c : cases) {
    WebDavOptions options;
    options.listing = c.limits;
    // The limits belong to the connection's options, so each case needs a connection of its own.
    auto dav = connect(fake, options);
    ASSERT_TRUE(dav);
    const Result<std::vector<RemoteEntry>> rows = dav->list_dir(c.path);
    ASSERT_FALSE(rows) << c.path;
    EXPECT_EQ(rows.error(), fmt::format("The listing from webdav://127.0.0.1:{} was stopped: {}", fake.port(), c.error));
    // Stopping in the middle of a reply must not spoil the connection for the next request.
    EXPECT_TRUE(dav->list_dir("/")) << "the connection still lists";
  }

  auto dav = connect(fake);
  ASSERT_TRUE(dav);
  auto [control, receiver] = channel<JobControl>();
  // The cancel is queued before the listing starts, so the outcome does not depend on timing. Were
  // it ignored, one of the limits would end the listing with a different error.
  control.send(JobControl{JobControl::Cancel{}});
  const Result<std::vector<RemoteEntry>> cancelled =
      dav->list_dir_cancellable("/many", CancelSignal::over(std::move(receiver)));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kListingCancelledText);
  UI_LANG = 0;
}

}  // namespace
}  // namespace bl
