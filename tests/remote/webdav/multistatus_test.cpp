// The multistatus reader, HTTP dates, request URLs and status texts, on fixtures.
#include "remote/webdav/webdav.h"

#include <fmt/format.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace bl {
namespace {

// The whole body fed at once, as a short reply arrives.
Result<Multistatus> parse_multistatus(std::string_view body, std::string_view requested_path) {
  // Goes through the same two steps as a streamed reply: feed() reports errors found on the way,
  // and finish() those that only the end can show, such as a missing end tag.
  MultistatusReader reader{std::string(requested_path)};
  if (Status fed = reader.feed(body); !fed) return std::unexpected(fed.error());
  return reader.finish();
}

// The 200 status matters: properties are taken only from propstats with a 2xx status.
std::string ok_props(std::string_view props) {
  return fmt::format("<d:propstat><d:prop>{}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>", props);
}

// The href goes in unchanged, so callers write the percent-encoding and XML escapes that they want
// to test.
std::string response(std::string_view href, std::string_view propstats = "") {
  return fmt::format("<d:response><d:href>{}</d:href>{}</d:response>", href, propstats);
}

std::string multistatus(std::string_view responses) {
  return fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">{}</d:multistatus>",
                     responses);
}

// Rows written "name size d|f", the time left to the date cases.
std::vector<std::string> rows(const Multistatus& reply) {
  std::vector<std::string> out;
  for (const RemoteEntry& e : reply.entries) out.push_back(fmt::format("{} {} {}", e.name, e.size, e.is_dir ? "d" : "f"));
  return out;
}

// The requested path is given decoded, while the hrefs in the body are encoded as a server sends
// them.
struct ListingCase {
  const char* what;
  std::string requested;
  std::string body;
  std::vector<std::string> expected;
};

// The listed folder is recognised by its decoded path, with or without a trailing slash and
// whatever scheme and host the href carries. Every other response gives a row named after the last
// part of its href. A response whose name cannot be used is dropped without failing the rest,
// which is why many cases end with a plain "ok" that must survive.
TEST(Multistatus, RowsComeFromHrefsWithoutTheListedFolder) {
  const std::string dir = ok_props("<d:resourcetype><d:collection/></d:resourcetype>");
  // Sizes: blanks around the number and a plus sign are accepted, while a negative, 1e3, an empty
  // element and 18446744073709551616 (2 to the power of 64, one past the largest 64-bit value) all
  // read as 0. Names: %2F, %5C and control bytes are judged after decoding, so an encoded slash
  // cannot slip through, while %FF stays as a raw byte although it is not UTF-8. Prefixes: lp1 is
  // bound only on the first response, so in the second its length 4 is ignored, as is the 5 whose
  // D is bound elsewhere, and 6 remains.
  const ListingCase cases[] = {
      {"own folder, href with slash", "/dav/docs",
       multistatus(response("/dav/docs/", dir) + response("/dav/docs/a.txt")), {"a.txt 0 f"}},
      {"own folder, requested with slash", "/dav/docs/",
       multistatus(response("/dav/docs", dir) + response("/dav/docs/sub/", dir)), {"sub 0 d"}},
      {"absolute hrefs", "/dav/docs",
       multistatus(response("https://host:8443/dav/docs/", dir) + response("http://host/dav/docs/b")), {"b 0 f"}},
      {"percent-encoded own folder", "/dav/été 1",
       multistatus(response("/dav/%C3%A9t%c3%a9%201/", dir) + response("/dav/%C3%A9t%C3%A9%201/x")), {"x 0 f"}},
      {"root listed", "/", multistatus(response("/", dir) + response("/top")), {"top 0 f"}},
      {"name from the href, not the display name", "/dav",
       multistatus(response("/dav/r1.pdf", ok_props("<d:displayname>Report (final)</d:displayname>"))),
       {"r1.pdf 0 f"}},
      {"an undefined entity is dropped, not a failure", "/dav",
       multistatus(response("/dav/r&nbsp;2.pdf", ok_props("<d:displayname>Report&nbsp;2</d:displayname>")) +
                   response("/dav/b")),
       {"r2.pdf 0 f", "b 0 f"}},
      {"an entity pointing outside is never read", "/dav",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
       "<d:multistatus xmlns:d=\"DAV:\">" + response("/dav/a&x;") + "</d:multistatus>",
       {"a 0 f"}},
      {"decoded names", "/dav",
       multistatus(response("/dav/My%20File%C3%A9.txt") + response("/dav/100%25.txt") + response("/dav/%FF.bin") +
                   response("/dav/A%20&amp;%20B")),
       {"My Fileé.txt 0 f", "100%.txt 0 f", "\xFF.bin 0 f", "A & B 0 f"}},
      {"a raw % stands for itself", "/dav",
       multistatus(response("/dav/100%.txt") + response("/dav/%zz") + response("/dav/ok")),
       {"100%.txt 0 f", "%zz 0 f", "ok 0 f"}},
      {"names that are not one plain component", "/dav",
       multistatus(response("/") + response("/dav/%2E%2E") + response("/dav/.") + response("/dav/a%2Fb") +
                   response("/dav/a%5Cb") + response("/dav/n%00") + response("/dav/cr%0D") + response("/dav/lf%0Ab") +
                   response("/dav/ok")),
       {"ok 0 f"}},
      {"a text past its limit drops its response", "/dav",
       multistatus(response("/dav/" + std::string(kMultistatusTextLimit, 'x')) + response("/dav/ok")),
       {"ok 0 f"}},
      {"collections", "/dav",
       multistatus(response("/dav/a", dir) +
                   response("/dav/b", ok_props("<d:resourcetype><d:COLLECTION></d:COLLECTION></d:resourcetype>")) +
                   response("/dav/c", ok_props("<d:resourcetype/>"))),
       {"a 0 d", "b 0 d", "c 0 f"}},
      {"sizes", "/dav",
       multistatus(response("/dav/a", ok_props("<d:getcontentlength> 1024 </d:getcontentlength>")) +
                   response("/dav/b", ok_props("<d:getcontentlength>-5</d:getcontentlength>")) +
                   response("/dav/c", ok_props("<d:getcontentlength>1e3</d:getcontentlength>")) +
                   response("/dav/d", ok_props("<d:getcontentlength/>")) +
                   response("/dav/e", ok_props("<d:getcontentlength>18446744073709551616</d:getcontentlength>")) +
                   response("/dav/f", ok_props("<d:getcontentlength>+7</d:getcontentlength>"))),
       {"a 1024 f", "b 0 f", "c 0 f", "d 0 f", "e 0 f", "f 7 f"}},
      {"properties only from 2xx propstats", "/dav",
       multistatus(response("/dav/a",
                            "<d:propstat><d:prop><d:getcontentlength>99</d:getcontentlength><d:resourcetype><d:collection/>"
                            "</d:resourcetype></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>" +
                                ok_props("<d:getcontentlength>5</d:getcontentlength>"))),
       {"a 5 f"}},
      {"elements of other namespaces and nested hrefs", "/dav",
       multistatus("<d:response><x:href xmlns:x=\"urn:x\">/dav/wrong</x:href><d:href>/dav/right</d:href>" +
                   ok_props("<d:lockdiscovery><d:activelock><d:lockroot><d:href>/dav/root</d:href></d:lockroot>"
                            "</d:activelock></d:lockdiscovery>"
                            "<x:getcontentlength xmlns:x=\"urn:x\">77</x:getcontentlength>") +
                   "</d:response>"),
       {"right 0 f"}},
      {"prefixes bound on any element, several to DAV: (Apache), and their scopes", "/dav",
       "<D:multistatus xmlns:D=\"DAV:\"><D:response xmlns:lp1=\"DAV:\" xmlns:lp2=\"urn:apache\"><D:href>/dav/a</D:href>"
       "<D:propstat><D:prop><lp1:resourcetype><D:collection/></lp1:resourcetype><lp2:getcontentlength>9"
       "</lp2:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
       "<D:response><D:href>/dav/b</D:href><D:propstat><D:prop><lp1:getcontentlength>4</lp1:getcontentlength>"
       "<D:getcontentlength xmlns:D=\"urn:other\">5</D:getcontentlength><D:getcontentlength>6</D:getcontentlength>"
       "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>",
       {"a 0 d", "b 6 f"}},
      {"the default namespace", "/dav",
       "<multistatus xmlns=\"DAV:\"><response><href>/dav/in</href><propstat><prop><resourcetype><collection/>"
       "</resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat></response>"
       "<response xmlns=\"urn:x\"><href>/dav/other</href></response>"
       "<response xmlns=\"\"><href>/dav/no-namespace</href></response>"
       "<response><href>/dav/back</href></response></multistatus>",
       {"in 0 d", "no-namespace 0 f", "back 0 f"}},
      {"no namespace at all", "/dav",
       "<multistatus><response><href>/dav/plain</href><propstat><prop><getcontentlength>3</getcontentlength></prop>"
       "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
       {"plain 3 f"}},
      {"a member whose own status failed", "/dav",
       multistatus("<d:response><d:href>/dav/gone</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>" +
                   response("/dav/here")),
       {"here 0 f"}},
      {"empty body", "/dav", "", {}},
  };
  for (const ListingCase& c : cases) {
    // Names the failing row of the table, as all of them share these assertions.
    SCOPED_TRACE(c.what);
    const Result<Multistatus> reply = parse_multistatus(c.body, c.requested);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(rows(*reply), c.expected);
  }
}

// Nothing is returned from a damaged body, not even the members already read in full, so a cut
// listing cannot pass for a short folder. An empty body is different: the table above expects it
// to succeed without rows.
TEST(Multistatus, ABodyCutShortOrIllFormedFailsWholly) {
  const std::string whole = multistatus(response("/dav/a") + response("/dav/b"));
  // Going back 3 characters from "/dav/b" cuts inside the href tag, after "/dav/a" is complete.
  // The second case has lost only the end tag of the root, so the error can come no earlier than
  // finish().
  const std::string cases[] = {
      whole.substr(0, whole.find("/dav/b") - 3),                          // inside a tag
      whole.substr(0, whole.rfind("</d:multistatus>")),                   // between tags
      multistatus("<d:response><d:href>/dav/a</d:response></d:href>"),  // mismatched end tag
      "<html><body>not webdav",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    const Result<Multistatus> reply = parse_multistatus(body, "/dav");
    ASSERT_FALSE(reply);
    // Only the start is compared, since the position and the reason differ from case to case.
    EXPECT_TRUE(reply.error().starts_with("XML error at line ")) << reply.error();
  }
}

TEST(Multistatus, FedByteByByteItReadsTheSameAndNamesFailedMembers) {
  // Covers the three outcomes in one body: the listed folder, which is left out, a file with size
  // and date, and a response with a failed status. That last one has two hrefs under a single
  // status, and each must be reported.
  const std::string body = multistatus(
      response("/dav/", ok_props("<d:resourcetype><d:collection/></d:resourcetype>")) +
      response("/dav/%C3%A9.txt",
               ok_props("<d:getcontentlength>12</d:getcontentlength><d:getlastmodified>Sun, 06 Nov 1994 08:49:37 "
                        "GMT</d:getlastmodified>")) +
      "<d:response><d:href>/dav/locked%20one</d:href><d:href>/dav/two</d:href>"
      "<d:status>HTTP/1.1 423 Locked</d:status></d:response>");
  // The same folder is requested here without its slash, while the href in the body has one.
  MultistatusReader reader{"/dav"};
  // Every tag, percent escape and number is split between calls, so text has to be gathered until
  // its element ends and not handled as it arrives.
  for (const char c : body) ASSERT_TRUE(reader.feed(std::string_view(&c, 1)));
  const Result<Multistatus> reply = reader.finish();
  ASSERT_TRUE(reply) << reply.error();
  // ASSERT, because the next line reads the first entry. The locked members must not appear among
  // the rows.
  ASSERT_EQ(rows(*reply), std::vector<std::string>{"é.txt 12 f"});
  EXPECT_EQ(reply->entries[0].modified, parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"));
  // The paths are decoded and each carries the status of its response; remove_dir() shows them in
  // this form in its error.
  EXPECT_EQ(reply->failed, (std::vector<std::string>{"/dav/locked one (423 Locked)", "/dav/two (423 Locked)"}));
}

TEST(HttpDate, ReadsEveryHttpFormAndRefusesWhatIsNoDate) {
  // Times count units of 100 ns from 1601: 11644473600 is the number of seconds from 1601 to 1970,
  // 784111777 the Unix time of the date, and 10000000 the units in a second.
  const std::int64_t nov_1994 = (784111777LL + 11644473600LL) * 10000000;
  // The first three are the same moment in the three forms HTTP allows. 2038 is 2 to the power of
  // 31 seconds, one more than a signed 32-bit time holds. Days are checked against the month and
  // leap year, so 29 Feb passes in 2000 and fails in 2023, and hour 24 is refused. Times before
  // 1970 give no date, which also rules out midnight of 1 Jan 1970 at +0100, as that is 23:00 UTC
  // the day before.
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov_1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov_1994},
      {"Sun Nov  6 08:49:37 1994", nov_1994},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 116444736000000000LL},
      {"  Tue,   29 Feb 2000 23:59:59   UTC ", (951868799LL + 11644473600LL) * 10000000},
      {"Wed, 28 Feb 2024 12:00:59 GMT", (1709121659LL + 11644473600LL) * 10000000},
      {"Tue, 19 Jan 2038 03:14:08 GMT", (2147483648LL + 11644473600LL) * 10000000},
      {"Mon, 31 Apr 2024 23:00:00 GMT", std::nullopt},
      {"Thu, 29 Feb 2023 12:00:00 GMT", std::nullopt},
      {"Mon, 30 Apr 2024 24:00:00 GMT", std::nullopt},
      {"Sun, 99 Feb 2024 99:99:99 GMT", std::nullopt},
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Thu, 01 Jan 1970 00:00:00 +0100", std::nullopt},
      {"2024-01-05T10:00:00Z", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37:01 GMT", std::nullopt},
      {"Sun, 06 Nov 999999999999 08:49:37 GMT", std::nullopt},
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_http_date(text), expected) << text;
}

// Where the quick reading of the usual form answers, its answer is curl's, and curl's own reading
// of the other forms keeps a numeric zone that moves the date to another day.
TEST(HttpDate, ReadsAsCurlDoes) {
  // The same conversion as in the test above, from Unix seconds to 100 ns units since 1601.
  const auto filetime = [](std::time_t seconds) { return (seconds + 11644473600LL) * 10000000; };
  // Some weekdays are wrong on purpose: 6 Nov 1994 and 31 Dec 2023 were both Sundays, and Xyz is
  // no day at all. What matters is that both readers treat them alike. The zones move the date
  // both ways: 01:45:45 +1300 on 11 Mar is 12:45:45 UTC on 10 Mar, and 00:30 +0100 on 1 Jan 2019
  // falls in the year before.
  const char* const texts[] = {
      "Sun, 06 Nov 1994 08:49:37 GMT", "Mon, 06 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT",
      "Sat, 31 Dec 2023 23:59:59 GMT", "Fri, 29 Feb 2008 00:00:00 GMT", "Sun, 11 Mar 2018 13:45:45 -1200",
      "Sun, 11 Mar 2018 01:45:45 +1300", "Sunday, 11-Mar-18 13:45:45 -1200", "Sun Mar 11 13:45:45 2018",
      "Tue, 01 Jan 2019 00:30:00 +0100", "Thu, 01 Jan 1970 00:00:01 GMT",
  };
  for (const char* text : texts) {
    const std::time_t curl = curl_getdate(text, nullptr);
    // curl_getdate returns -1 for a text it cannot read, which has to match nullopt here.
    EXPECT_EQ(parse_http_date(text), curl < 0 ? std::nullopt : std::optional(filetime(curl))) << text;
  }
  // A fixed number, so this case does not rest on curl's own answer: 13:45:45 plus 12 hours is
  // 01:45:45 on the next day.
  EXPECT_EQ(parse_http_date("Sun, 11 Mar 2018 13:45:45 -1200"), filetime(1520819145)) << "12 Mar 01:45:45 UTC";
}

TEST(WebDavText, UrlsAndStatusTexts) {
  // The path is encoded as UTF-8 bytes and its slashes are kept, so they go on separating folders.
  EXPECT_EQ(webdav_url("https://h:443", "/a b/ü.txt"), "https://h:443/a%20b/%C3%BC.txt");
  EXPECT_EQ(webdav_url("https://h:443", "/x+y(1)"), "https://h:443/x%2By%281%29");
  // A percent sign is encoded like any other character: the path is taken as a plain name, so one
  // that is already encoded would be encoded twice. Left bare, # and ? would end the path.
  EXPECT_EQ(webdav_url("https://h:443", "/100% #1?;&=:@.txt"), "https://h:443/100%25%20%231%3F%3B%26%3D%3A%40.txt");
  EXPECT_EQ(webdav_url("https://h:443", "/Photos/été 2024/"), "https://h:443/Photos/%C3%A9t%C3%A9%202024/");
  EXPECT_EQ(webdav_url("https://h:443", "/"), "https://h:443/");
  // An empty path adds nothing, not even a slash.
  EXPECT_EQ(webdav_url("https://h:443", ""), "https://h:443");
  // Port 80 with https shows that the scheme follows insecure_http alone and is not guessed from
  // the port. The port is written out even where it is the usual one for http.
  RemoteParams params{.host = "dav.example", .port = 80, .protocol = RemoteProtocol::WebDav};
  EXPECT_EQ(webdav_base_url(params), "https://dav.example:80");
  params.insecure_http = true;
  EXPECT_EQ(webdav_base_url(params), "http://dav.example:80");
  EXPECT_EQ(http_status_text(404), "HTTP 404 Not Found");
  EXPECT_EQ(http_status_text(207), "HTTP 207 Multi-Status");
  // A code without a known name keeps its number and gets a fixed placeholder, so the text is
  // never empty.
  EXPECT_EQ(http_status_text(599), "HTTP 599 <unknown status code>");
}

}  // namespace
}  // namespace bl
