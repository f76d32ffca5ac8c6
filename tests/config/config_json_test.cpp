/*
 * Checks how configuration text becomes an AppConfig and how an AppConfig becomes text again.
 * Small helpers wrap the two conversions; tables of cases then cover what is accepted, which
 * values are read and how numbers and strings are spelt. One sample configuration and its exact
 * text serve as the reference for writing, for the round trip and for leaving out one field at a
 * time. The reader is given a home folder to fill absent paths, while the writer has none and
 * writes an empty path as it is.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "config/config.h"

namespace bl {

namespace {

// Differs from the empty path of a plain AppConfig, so a test can tell a path filled in by the
// reader from one left alone.
const std::string HOME = "/home/ana";

Result<AppConfig> read(std::string_view text) { return config_from_json(text, HOME); }

// A failure is recorded without ending the test, as gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with an empty text.
std::string write(const AppConfig& config) {
  auto text = config_to_json(config);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

// A complete session written as an object; tests drop one key or give another left pane.
std::string session_json(std::string_view without = "",
                         std::string_view left = R"({"tabs":[{"path":"/a","sort_column":"Name","sort_order":"Asc"}],"active":0})") {
  const std::pair<std::string_view, std::string_view> members[] = {
      {"name", "\"Work\""},
      {"left", left},
      {"right", R"({"tabs":[],"active":0})"},
      {"active_side", "\"Left\""},
      {"view_mode", "\"List\""},
      {"saved_at", "\"07/03/2026 18:05\""},
  };
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (key == without) continue;
    // The text starts as a single brace, so a length above 1 means that a member is already there
    // and a comma is due.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(key) + "\":" + std::string(value);
  }
  return out + "}";
}

// Supplies a valid theme, so that a refusal comes from the members under test. These must not be
// empty, because the comma is already written.
std::string with_theme(std::string_view members) { return "{\"theme\":\"Dark\"," + std::string(members) + "}"; }

struct ReadCase {
  const char* what;
  std::string text;
  bool accepted;
};

// A record may be an object or an array of its values in field order, and an array may end early.
// Unknown keys are passed over, but their values still have to be well formed and free of
// duplicate keys. Indices and ports take plain whole numbers: 21.0, 1e2 and -0 are refused.
TEST(ConfigReader, AcceptsAndRefusesByTheRules) {
  // Limits are tested from both sides: 18446744073709551615 is the largest 64-bit index and one
  // more is refused; port 65535 passes and 70000 does not. An array may not run over: a remote
  // favourite has 8 fields and is given 9, the top record has 15 and is given 16. The NUL cases
  // are joined from std::string pieces, since a plain literal would end at the NUL.
  const ReadCase cases[] = {
      {"theme only", R"({"theme":"Light"})", true},
      {"white space around", " \t\r\n{\"theme\":\"Dark\"}\n\t ", true},
      {"enum as object with null", R"({"theme":{"Light":null}})", true},
      {"record as array", R"(["Dark"])", true},
      {"record as array ending after favorites", R"(["Dark",["/x"]])", true},
      {"unknown key with nested value", with_theme(R"("extra":{"a":[1,{"b":null}],"c":"d"})"), true},
      {"unknown key after known keys", R"({"lang":"En","zzz":[[]],"theme":"Light"})", true},
      {"integer font size", with_theme(R"("font_size":15)"), true},
      {"float with exponent", with_theme(R"("scale":1.5E-1)"), true},
      {"negative float", with_theme(R"("scale":-2)"), true},
      {"large active session", with_theme(R"("active_session":12)"), true},
      {"largest index", with_theme(R"("active_session":18446744073709551615)"), true},
      {"null active session", with_theme(R"("active_session":null)"), true},
      {"empty sessions", with_theme(R"("sessions":[])"), true},
      {"free slot then session", with_theme(R"("sessions":[null,)" + session_json() + "]"), true},
      {"no theme", R"({"lang":"En"})", true},
      {"empty array at the top", "[]", true},
      {"remote favourite without root_path", with_theme(R"("remote_favorites":[["l","Ftp","h",21,"u"]])"), true},
      {"tab without pinned",
       with_theme(R"("sessions":[{"name":"s","left":{"tabs":[["/a","Size","Desc"]],"active":5},)"
                  R"("right":{"tabs":[],"active":0},"active_side":"Right","view_mode":"Icons","saved_at":"x"}])"),
       true},
      {"remote favourite without optional keys",
       with_theme(R"("remote_favorites":[{"label":"l","protocol":"Ftp","host":"h","port":21,"username":"u","root_path":"/"}])"),
       true},
      {"port bounds", with_theme(R"("remote_favorites":[["l","WebDav","h",65535,"u","/"],["l","Sftp","h",0,"u","/"]])"), true},
      {"escapes decoded", with_theme(R"("left_path":"\u00e9\/\n\"\\")"), true},

      {"empty text", "", false},
      {"white space only", " \n\t\r", false},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\":\"Dark\"}", false},
      {"comment", "{\"theme\":\"Dark\"} // note", false},
      {"block comment", "{/* c */\"theme\":\"Dark\"}", false},
      {"trailing comma in object", R"({"theme":"Dark",})", false},
      {"trailing comma in array", with_theme(R"("favorites":["/a",])"), false},
      {"text after the value", R"({"theme":"Dark"}x)", false},
      {"second value", R"({"theme":"Dark"} {})", false},
      {"NUL then text after the value", std::string(R"({"theme":"Dark"})") + '\0' + "garbage", false},
      {"NUL in trailing white space", std::string(R"({"theme":"Dark"} )") + '\0' + " ", false},
      {"NUL inside a string", std::string(R"({"theme":"Dark","left_path":"a)") + '\0' + R"(b"})", false},
      {"form feed is not white space", "\f{\"theme\":\"Dark\"}", false},
      {"string at the top", R"("Dark")", false},
      {"lower-case theme name", R"({"theme":"dark"})", false},
      {"theme as number", R"({"theme":0})", false},
      {"theme null", R"({"theme":null})", false},
      {"enum object with a value", R"({"theme":{"Light":1}})", false},
      {"enum object with two names", R"({"theme":{"Light":null,"Dark":null}})", false},
      {"enum object with unknown name", R"({"theme":{"Grey":null}})", false},
      {"malformed value under unknown key", with_theme(R"("extra":[1,])"), false},
      {"duplicate key with equal values", R"({"theme":"Dark","lang":"En","lang":"En"})", false},
      {"duplicate key in a nested object", with_theme(R"("extra":{"a":1,"a":1})"), false},
      {"port with fraction", with_theme(R"("remote_favorites":[["l","Ftp","h",21.0,"u","/"]])"), false},
      {"port too large", with_theme(R"("remote_favorites":[["l","Ftp","h",70000,"u","/"]])"), false},
      {"negative port", with_theme(R"("remote_favorites":[["l","Ftp","h",-1,"u","/"]])"), false},
      {"remote favourite with too many values",
       with_theme(R"("remote_favorites":[["l","Ftp","h",21,"u","/",false,null,1]])"), false},
      {"negative index", with_theme(R"("active_session":-1)"), false},
      {"minus zero index", with_theme(R"("active_session":-0)"), false},
      {"index with fraction", with_theme(R"("active_session":2.0)"), false},
      {"index with exponent", with_theme(R"("active_session":1e2)"), false},
      {"index past 64 bits", with_theme(R"("active_session":18446744073709551616)"), false},
      {"window size with one value", with_theme(R"("window_size":[800])"), false},
      {"window size with three values", with_theme(R"("window_size":[800,600,1])"), false},
      {"window size as text", with_theme(R"("window_size":"800x600")"), false},
      {"number out of range", with_theme(R"("font_size":1e400)"), false},
      {"sessions null", with_theme(R"("sessions":null)"), false},
      {"boolean as number", with_theme(R"("show_hidden":0)"), false},
      {"path null", with_theme(R"("left_path":null)"), false},
      {"favourite not a string", with_theme(R"("favorites":["/a",1])"), false},
      {"unpaired surrogate escape", with_theme(R"("left_path":"\ud800")"), false},
      {"invalid UTF-8 in a string", with_theme("\"left_path\":\"\xFF\""), false},
      {"control character in a string", with_theme("\"left_path\":\"a\x01\""), false},
      {"top record with too many values",
       R"(["Dark",[],"/a","/b",false,[1,2],15,[],"List",false,[],null,"Fr",false,1,0])", false},
  };
  for (const auto& c : cases) {
    const auto result = read(c.text);
    // The reader's own message is added when a text was refused, which tells why a case that
    // should pass did not.
    EXPECT_EQ(result.has_value(), c.accepted) << c.what << (result ? "" : ": " + result.error());
  }
}

TEST(ConfigReader, MissingKeysTakeTheirTableDefaults) {
  const auto config = read(R"({"theme":"Light"})");
  ASSERT_TRUE(config) << config.error();
  // A plain AppConfig holds the other defaults but has empty paths; the reader puts the home
  // folder there.
  AppConfig expected;
  expected.theme = Theme::Light;
  expected.left_path = HOME;
  expected.right_path = HOME;
  // Compares the whole record. The checks after it fix the values themselves, because a changed
  // default in AppConfig would alter both sides here and go unnoticed.
  EXPECT_EQ(*config, expected);
  EXPECT_TRUE(config->favorites.empty());  // not the home favourite of the default configuration
  EXPECT_EQ(config->window_size, (std::array<float, 2>{1440.0f, 880.0f}));
  EXPECT_EQ(config->font_size, 15.0f);
  EXPECT_EQ(config->scale, 1.0f);
  EXPECT_TRUE(config->sessions.empty());
  EXPECT_FALSE(config->active_session);
}

TEST(ConfigReader, ReadsValuesInEitherRecordForm) {
  // Mixes the spellings: enum names given as an object with null, whole numbers for float fields,
  // and a free slot before the session.
  const auto config = read(
      R"({"theme":{"Light":null},"font_size":15,"active_session":12,"remote_favorites":[{"label":"l","protocol":{"WebDav":null},)"
      R"("host":"h","port":8080,"username":"u","root_path":"/r"}],"sessions":[null,)" +
      session_json() + "]}");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->theme, Theme::Light);
  EXPECT_EQ(config->font_size, 15.0f);
  // Index 12 is kept although there are two sessions: the reader does not check it against the
  // list.
  EXPECT_EQ(config->active_session, 12u);
  ASSERT_EQ(config->remote_favorites.size(), 1u);
  EXPECT_EQ(config->remote_favorites[0].protocol, RemoteProtocol::WebDav);
  EXPECT_EQ(config->remote_favorites[0].port, 8080);
  EXPECT_FALSE(config->remote_favorites[0].insecure_http);
  EXPECT_FALSE(config->remote_favorites[0].password_protected);
  ASSERT_EQ(config->sessions.size(), 2u);
  // The null keeps its place, so the session after it stays at index 1.
  EXPECT_FALSE(config->sessions[0]);
  ASSERT_TRUE(config->sessions[1]);
  // The session text has no "pinned", which therefore reads as false.
  EXPECT_EQ(config->sessions[1]->left.tabs, (std::vector<TabSnapshot>{{"/a", SortColumn::Name, SortOrder::Asc, false}}));

  const auto array_form = read(R"(["Dark",["/x"]])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->favorites, std::vector<std::string>{"/x"});
  EXPECT_EQ(array_form->left_path, HOME);
}

// The outermost array or object is the first level; 127 are allowed.
TEST(ConfigReader, NestingStopsAt127Levels) {
  const auto nested = [](int levels) {
    // The object is level one, so levels - 1 arrays go inside it: 126 for the deepest text
    // allowed, 127 for the first one refused.
    return "{\"theme\":\"Dark\",\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(read(nested(127)));
  EXPECT_FALSE(read(nested(128)));
  // The depth limit has to stop this text with an error before recursion could use up the stack.
  EXPECT_FALSE(read(std::string(100000, '[') + std::string(100000, ']')));
}

// The top-level values differ from what an empty configuration writes. If one were equal to its
// default, leaving it out in the test further down would prove nothing.
AppConfig golden_config() {
  AppConfig c;
  c.theme = Theme::Light;
  // The accented letters are UTF-8 bytes and stay as they are in the written text, while the
  // quotes need escapes.
  c.favorites = {"/home/ana", "/data/\xC3\xA9t\xC3\xA9 \"x\""};
  c.left_path = "/home/ana/src";
  c.right_path = "/tmp";
  c.show_hidden = true;
  c.window_size = {1280.0f, 720.5f};
  c.font_size = 16.0f;
  c.remote_favorites = {
      {"Box", RemoteProtocol::WebDav, "dav.example.org", 443, "ana", "/files", true, "QUJDRA=="},
      {"Pi", RemoteProtocol::Sftp, "10.0.0.2", 22, "pi", "/", false, std::nullopt},
  };
  c.view_mode = ViewMode::LargeIcons;
  c.verify_after_copy = true;
  // The free slot comes first, so active session 1 is Work. Its right pane has no tabs yet a
  // current tab of 3, which has to be written as it stands.
  c.sessions = {std::nullopt,
                TabSession{"Work",
                           {{{"/home/ana", SortColumn::Size, SortOrder::Desc, true}}, 0},
                           {{}, 3},
                           Side::Right,
                           ViewMode::Icons,
                           "07/03/2026 18:05"}};
  c.active_session = 1;
  c.lang = Language::En;
  c.hide_about_on_startup = true;
  // No float is exactly 0.67; the written text must still be the short form and not the digits of
  // the nearest double.
  c.scale = 0.67f;
  return c;
}

// Fixes the whole layout: members in field order, two spaces per level, floats with a decimal
// part, null for what is not set and no line break at the end.
constexpr std::string_view GOLDEN_TEXT = R"json({
  "theme": "Light",
  "favorites": [
    "/home/ana",
    "/data/été \"x\""
  ],
  "left_path": "/home/ana/src",
  "right_path": "/tmp",
  "show_hidden": true,
  "window_size": [
    1280.0,
    720.5
  ],
  "font_size": 16.0,
  "remote_favorites": [
    {
      "label": "Box",
      "protocol": "WebDav",
      "host": "dav.example.org",
      "port": 443,
      "username": "ana",
      "root_path": "/files",
      "insecure_http": true,
      "password_protected": "QUJDRA=="
    },
    {
      "label": "Pi",
      "protocol": "Sftp",
      "host": "10.0.0.2",
      "port": 22,
      "username": "pi",
      "root_path": "/",
      "insecure_http": false,
      "password_protected": null
    }
  ],
  "view_mode": "LargeIcons",
  "verify_after_copy": true,
  "sessions": [
    null,
    {
      "name": "Work",
      "left": {
        "tabs": [
          {
            "path": "/home/ana",
            "sort_column": "Size",
            "sort_order": "Desc",
            "pinned": true
          }
        ],
        "active": 0
      },
      "right": {
        "tabs": [],
        "active": 3
      },
      "active_side": "Right",
      "view_mode": "Icons",
      "saved_at": "07/03/2026 18:05"
    }
  ],
  "active_session": 1,
  "lang": "En",
  "hide_about_on_startup": true,
  "scale": 0.67
})json";

TEST(ConfigWriter, WritesTheExactText) { EXPECT_EQ(write(golden_config()), GOLDEN_TEXT); }

// A file written before a field existed, or edited by hand: the field takes its default, every
// other value of the file is kept. Each field of each record is left out once.
TEST(ConfigReader, AMissingFieldTakesItsDefaultAndKeepsTheRest) {
  using Json = nlohmann::ordered_json;
  // The ordered variant keeps members in the order of the text and compares them in that order, so
  // the comparison at the end also covers the order of the keys.
  const Json golden = Json::parse(GOLDEN_TEXT);
  // The paths are set to the home folder, as that is what the reader fills in when they are
  // absent.
  AppConfig empty;
  empty.left_path = HOME;
  empty.right_path = HOME;
  // Has to be taken before the session and the remote favourite are added below, while both lists
  // are still empty as their defaults are.
  const Json top_defaults = Json::parse(write(empty));
  // Records of default values where the golden text has its records; a right pane without tabs.
  TabSession session;
  session.left.tabs = {TabSnapshot{.path = HOME}};
  empty.sessions = {std::nullopt, session};
  empty.remote_favorites = {RemoteFavorite{}};
  const Json record_defaults = Json::parse(write(empty));
  // Finds the value that an erased field should come back with. Fields of the top record come from
  // the empty configuration, the others from the records filled with defaults.
  const auto default_of = [&](const Json::json_pointer& field) {
    if (field.parent_pointer().empty()) return top_defaults.at(field);
    // The left pane of the default records holds a tab, needed to look up a tab's own defaults, so
    // it cannot serve as an empty pane. The right one is used instead: "left" starts at character
    // 12 of "/sessions/1/left", and replacing those 4 characters gives "/sessions/1/right".
    for (const char* pane : {"/sessions/1/left", "/sessions/1/left/tabs"})
      if (field == Json::json_pointer(pane))
        return record_defaults.at(Json::json_pointer(std::string(pane).replace(12, 4, "right")));
    return record_defaults.at(field);
  };
  // Lists the members of one record as full pointers. For the root, `at` is empty and the results
  // look like "/theme".
  const auto pointers = [](const Json& record, const std::string& at) {
    std::vector<Json::json_pointer> out;
    for (const auto& [key, value] : record.at(Json::json_pointer(at)).items()) out.emplace_back(at + "/" + key);
    return out;
  };
  std::vector<Json::json_pointer> fields;
  for (const std::string at : {"", "/remote_favorites/0", "/sessions/1", "/sessions/1/left", "/sessions/1/left/tabs/0"})
    for (auto& pointer : pointers(golden, at)) fields.push_back(std::move(pointer));
  // 35 fields, counted per record: top, remote favourite, session, pane and tab. A field added to
  // the sample text has to be added here too, so that none drops out of the loop unnoticed.
  ASSERT_EQ(fields.size(), 15u + 8u + 6u + 2u + 4u);
  for (const auto& field : fields) {
    Json text = golden;
    // Erases from the parent object, so the key itself is gone rather than set to null, which the
    // reader treats differently.
    text.at(field.parent_pointer()).erase(field.back());
    const auto config = read(text.dump());
    ASSERT_TRUE(config) << field << ": " << config.error();
    Json expected = golden;
    // Overwrites the member where it stands, which keeps its position for the ordered comparison.
    expected[field] = default_of(field);
    EXPECT_EQ(Json::parse(write(*config)), expected) << field;
  }
}

TEST(ConfigWriter, WriteReadWriteGivesTheSameBytes) {
  const std::string first = write(golden_config());
  const auto back = read(first);
  ASSERT_TRUE(back) << back.error();
  // Equal records and equal bytes are checked separately: a value lost in both reading and writing
  // would leave the bytes alone unable to show where it went.
  EXPECT_EQ(*back, golden_config());
  EXPECT_EQ(write(*back), first);
}

TEST(ConfigWriter, WritesEveryFieldOfAnEmptyConfiguration) {
  // Empty lists and an unset session are written out rather than left out, and the paths stay
  // empty.
  EXPECT_EQ(write(AppConfig{}), R"({
  "theme": "Dark",
  "favorites": [],
  "left_path": "",
  "right_path": "",
  "show_hidden": false,
  "window_size": [
    1440.0,
    880.0
  ],
  "font_size": 15.0,
  "remote_favorites": [],
  "view_mode": "List",
  "verify_after_copy": false,
  "sessions": [],
  "active_session": null,
  "lang": "Fr",
  "hide_about_on_startup": false,
  "scale": 1.0
})");
}

// The last member shows the float without a following comma.
std::string scale_text(float value) {
  AppConfig config;
  config.scale = value;
  const std::string text = write(config);
  const std::string key = "\"scale\": ";
  const auto at = text.rfind(key);
  // The text ends with a line break and the closing brace, so two characters are cut off: "0.67"
  // is left of "0.67\n}".
  return text.substr(at + key.size(), text.size() - at - key.size() - 2);
}

TEST(ConfigWriter, WritesFloatsInTheirShortestForm) {
  // The shortest digits that read back to the same float. Plain notation is used for 9.999999e12
  // and for 1e-6, an exponent for 1e13 and for 1.5e-7. Whole numbers in plain notation end in
  // ".0", which the exponent form does without. The smallest positive float needs a single digit,
  // 1e-45.
  const std::pair<float, const char*> cases[] = {
      {15.0f, "15.0"},
      {0.67f, "0.67"},
      {1440.0f, "1440.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.25f, "1.25"},
      {-3.5f, "-3.5"},
      {123456.79f, "123456.79"},
      {16777216.0f, "16777216.0"},
      {9.999999e12f, "9999999000000.0"},
      {1e13f, "1e+13"},
      {1.5e13f, "1.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {1e-6f, "0.000001"},
      {0.000123f, "0.000123"},
      {1.5e-7f, "1.5e-7"},
      {-2.5e-7f, "-2.5e-7"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(scale_text(value), text) << value;
    const auto back = read(std::string("{\"theme\":\"Dark\",\"scale\":") + text + "}");
    ASSERT_TRUE(back) << text;
    // Compares the bits, because -0.0 == 0.0 holds for floats and a lost sign would pass.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->scale), std::bit_cast<std::uint32_t>(value)) << text;
  }
}

TEST(ConfigReader, NarrowsNumbersTo32BitFloats) {
  // Too large for a float but not for a double gives infinity, as with 1e39, whereas 1e400 fits
  // neither and is refused in the table above. 1e-50 sinks to zero, and 18446744073709551615
  // rounds to 2 to the power 64.
  const std::pair<const char*, float> cases[] = {
      {"0.67", 0.67f},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e-50", 0.0f},
      {"-12", -12.0f},
      {"18446744073709551615", 18446744073709551615.0f},
  };
  for (const auto& [text, value] : cases) {
    const auto config = read(std::string("{\"theme\":\"Dark\",\"font_size\":") + text + "}");
    ASSERT_TRUE(config) << text;
    EXPECT_EQ(config->font_size, value) << text;
  }
}

TEST(ConfigWriter, WritesTheDefaultForAFloatThatIsNotFinite) {
  AppConfig config;
  // JSON has no spelling for infinity or NaN. Each field falls back to its own default, 15.0 here
  // and 1.0 for the scale, so the text equals that of an empty configuration and can be read
  // again.
  config.font_size = std::numeric_limits<float>::infinity();
  config.scale = std::nanf("");
  config.window_size = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  const std::string text = write(config);
  EXPECT_EQ(text, write(AppConfig{}));
  EXPECT_TRUE(read(text));
}

TEST(ConfigWriter, EscapesStringsExactly) {
  // The one-character NUL string is built with its length, as it would otherwise come out empty.
  // Control characters below 0x20 get an escape, a short one where JSON has it; 0x7F, the slash
  // and the multi-byte characters pass through unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"/usr/bin", R"("/usr/bin")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
  };
  for (const auto& [value, text] : cases) {
    AppConfig config;
    config.left_path = value;
    const std::string written = write(config);
    // The key in front and the comma and line break behind are part of the search, so the text has
    // to be the whole value and not a piece of a longer one.
    EXPECT_NE(written.find("\"left_path\": " + text + ",\n"), std::string::npos) << text;
    const auto back = read(written);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->left_path, value) << text;
  }
}

TEST(ConfigWriter, RefusesTextThatIsNotUtf8) {
  // Three ways to break UTF-8: a byte that cannot occur, half of a surrogate pair written as three
  // bytes, and the slash spelt in two bytes instead of one.
  for (const char* bad : {"/data/\xFF", "/data/\xED\xA0\x80", "/data/\xC0\xAF"}) {
    AppConfig config;
    config.favorites = {bad};
    EXPECT_FALSE(config_to_json(config)) << bad;
    AppConfig session;
    // Puts the same bytes in a tab's path deep inside a session, to show that nested records are
    // checked as well as the top-level lists.
    session.sessions = {TabSession{"s", {{{bad}}, 0}, {}, Side::Left, ViewMode::List, ""}};
    EXPECT_FALSE(config_to_json(session)) << bad;
  }
}

}  // namespace

}  // namespace bl
