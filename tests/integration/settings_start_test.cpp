// A hand-edited settings file never stops the daemon: a value it cannot use
// is reported at start by name, file and line, its default stands in, and
// the file keeps what the user wrote.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "common/process.h"
#include "common/test_env.h"
#include "platform/settings_store.h"

namespace {

using vorkii::testing::Child;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

// What the file holds, name by name (the driver adds its own values and
// rewrites the layout, but never what the user wrote).
std::map<std::string, std::string> Values(const std::filesystem::path& file) {
  // Each name maps to its text, so two files compare by what they say rather than by layout.
  std::map<std::string, std::string> out;
  // The store's reports go to a callback that ignores them here.
  vorkii::platform::SettingsStore store(file, [](const std::string&) {});
  for (const auto& e : store.entries())
    out[e.name] = e.other ? *e.other : std::visit([](const auto& v) {
      std::ostringstream text;
      text << v;
      return text.str();
    }, e.value);
  return out;
}

struct Daemon {
  explicit Daemon(const std::string& settingsPath)
      : child({VORKII_BINARY, "--sim", "--listen", "127.0.0.1:0", "--settings", settingsPath},
              {{"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_STATE_HOME", (home / "state").string()}}) {}
  // The port it listens on, once it runs.
  int port() {
    // 0 means no URL appeared within 15 s; the tests reject it with ASSERT_GT.
    if (!child.waitForOutput("/api/v1/telescope/0/", 15000)) return 0;
    std::smatch m;
    const std::string& out = child.output();
    return std::regex_search(out, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")) ? std::stoi(m[1]) : 0;
  }
  // home is declared before child, so it is built before the initializer list uses it for child's
  // environment; swapping the two would read it unbuilt.
  TempDir home;
  Child child;
};

TEST(SettingsAtStart, ValuesThatCannotBeUsedAreReportedByNameAndLineAndTheDaemonRuns) {
  struct Case {
    std::string line;    // the hand-edited line, written as line 3
    std::string report;  // what the report says ("" for none)
  };
  const Case cases[] = {
      {"V_Corr_P_AD = 133", ""},
      {"Resol_DEC = 9216000.0", ""},
      {"Resol_AD = \"abc\"", "line 3: Resol_AD = \"abc\" is not a number"},
      {"Resol_AD = 99999999999", "line 3: Resol_AD = 99999999999 is beyond 32-bit integers"},
      {"Resol_AD = -5", "line 3: Resol_AD = -5 is outside 0 .. 1677696000"},
      {"FreeSpeed = 1", "line 3: FreeSpeed = 1 is not true or false"},
      {"Latitude = 45.5", "line 3: Latitude = 45.5 is outside"},
      {"LastDelta = nan", "line 3: LastDelta = nan is not a finite number"},
      {"tracking = false", "Tracking (line 4) and tracking (line 3) name the same setting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    const auto file = dir / "settings.toml";
    const std::string text = "Port = 1\nFindAutoPort = false\n" + c.line + "\nTracking = true\n";
    WriteFile(file, text);
    Daemon d(file.string());
    // Whatever the value, the daemon must come up and serve.
    ASSERT_GT(d.port(), 0) << d.child.output();
    if (c.report.empty()) {
      // With nothing to report, the phrase "settings file" must not appear at all.
      EXPECT_EQ(d.child.output().find("settings file"), std::string::npos) << d.child.output();
    } else {
      EXPECT_NE(d.child.output().find("settings file " + file.string()), std::string::npos) << d.child.output();
      EXPECT_NE(d.child.output().find(c.report), std::string::npos) << d.child.output();
    }
    auto kept = Values(file);
    // AlpacaUniqueID is the only name the driver adds in these runs, so once it is removed the
    // maps must match exactly.
    kept.erase("AlpacaUniqueID");
    WriteFile(dir / "original.toml", text);
    // The same text in a fresh file gives the reference, parsed the same way.
    EXPECT_EQ(kept, Values(dir / "original.toml"));
    EXPECT_EQ(d.child.stop(SIGTERM, 10000), 0) << d.child.output();
  }
}

TEST(SettingsAtStart, DefaultsStandInForWhatCannotBeUsedAndTheFileKeepsIt) {
  TempDir dir;
  const auto file = dir / "settings.toml";
  // Each of the three values is unusable in its own way: not-a-number, not a finite number, and
  // out of range.
  WriteFile(file, "Port = 1\nFindAutoPort = false\nLatitude = nan\nLastDelta = nan\nResol_AD = -5\n");
  Daemon d(file.string());
  const int port = d.port();
  ASSERT_GT(port, 0) << d.child.output();
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(30);
  const auto connected = http.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  ASSERT_TRUE(connected);
  EXPECT_NE(connected->body.find("\"ErrorNumber\":0"), std::string::npos) << connected->body;
  const auto latitude = http.Get("/api/v1/telescope/0/sitelatitude");
  ASSERT_TRUE(latitude);
  // Latitude reads 0, the default, in place of nan.
  EXPECT_NE(latitude->body.find("\"Value\":0"), std::string::npos) << latitude->body;
  const auto dec = http.Get("/api/v1/telescope/0/declination");
  ASSERT_TRUE(dec);
  EXPECT_NE(dec->body.find("\"ErrorNumber\":0"), std::string::npos) << dec->body;
  // The body holds no null, so the declaration is a finite number despite LastDelta = nan.
  EXPECT_EQ(dec->body.find("null"), std::string::npos) << dec->body;
  const auto rates = http.Get("/api/v1/telescope/0/axisrates?Axis=0");
  ASSERT_TRUE(rates);
  // No minus sign anywhere in the body, so the −5 resolution did not reach the rates.
  EXPECT_EQ(rates->body.find("-"), std::string::npos) << rates->body;  // no negative rate
  EXPECT_EQ(d.child.stop(SIGTERM, 15000), 0) << d.child.output();
  const auto after = Values(file);
  // After the stop, which may rewrite the file, the unusable values are still there as written.
  EXPECT_EQ(after.at("Latitude"), "nan");
  EXPECT_EQ(after.at("Resol_AD"), "-5");
}

TEST(SettingsAtStart, ASettingsPathThatIsAFolderIsReportedAndTheDaemonRuns) {
  TempDir dir;
  // A folder at the settings path cannot be read as a file.
  std::filesystem::create_directories(dir / "settings.toml");
  Daemon d((dir / "settings.toml").string());
  ASSERT_GT(d.port(), 0) << d.child.output();
  EXPECT_NE(d.child.output().find("cannot be read"), std::string::npos) << d.child.output();
  EXPECT_EQ(d.child.stop(SIGTERM, 10000), 0) << d.child.output();
  // The daemon reports the folder and runs, but leaves it in place and writes no file there.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.toml"));
}

}  // namespace
