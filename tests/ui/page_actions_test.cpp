// The values of page actions, through HTTP to the real views: the hand pad
// and an open setup session. A value the control can hold is applied; any
// other (out of range, a fraction for an integer, not a finite number, not
// a number at all, missing) is refused with 400 naming the control and its
// range, and the control is left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "core/connection_fixture.h"
#include "ui/page_client.h"
#include "ui/web/hand_pad_view.h"
#include "ui/web/setup_view.h"

namespace vorkii::ui::web {
namespace {

using vorkii::testing::PageClient;
using vorkii::testing::WriteFile;

// What the daemon serves the pages from: both views on one hub.
struct Pages {
  explicit Pages(platform::Apartment& apartment) : hub(apartment) {}
  TForm2 form{"1.2.3"};
  DialogOperatorPanel panel;
  MessageBoxes boxes;
  PageHub hub;
  TSetupSession session{[this] { hub.Changed(); }};
  HandPadView handPad{hub, form, panel, boxes};
  SetupView setup{hub, session};
  http::HttpServer server{[this](const http::Request& r, http::Responder rs) { hub.handle(r, std::move(rs)); },
                          http::AllowList{}};
};

class PageActionsTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // The park position by hand (its spin edits enabled), the port by hand
    // (the setup opens without a search).
    WriteFile(dir / "VORKIIASCOM.toml", "Port = 1\nFindAutoPort = false\nChoixPark = true\n");
    pages = std::make_unique<Pages>(apartment);
    ASSERT_TRUE(pages->session.Start());
    ASSERT_EQ(pages->session.phase(), TSetupSession::Phase::Open);
    pages->server.start(http::Endpoint::Parse("127.0.0.1:0"));
    client.port = pages->server.port();
    runner = std::thread([this] { apartment.run(); });
    stream = client.open();
    ASSERT_FALSE(stream.token.empty());
  }
  void TearDown() override {
    if (runner.joinable()) {
      apartment.invoke([this] { pages->session.Cancel(); });
      pages->server.stop();
      apartment.quit();
      runner.join();
    } else if (pages) {
      pages->session.Cancel();
    }
    pages.reset();
    ConnectionTest::TearDown();
  }

  // The action with `value` (raw JSON; none when empty), as the page sends it.
  std::string act(const std::string& window, const std::string& control, const std::string& event,
                  const std::string& value) {
    const std::string body = R"({"page":")" + stream.page + R"(","window":")" + window + R"(","control":")" + control +
                             R"(","event":")" + event + "\"" + (value.empty() ? "" : ",\"value\":" + value) + "}";
    return client.post("/ui/action", body, stream.token);
  }
  // Reads the model on the apartment, where the actions change it.
  std::string model(const std::function<std::string()>& read) { return apartment.invoke(read); }

  std::unique_ptr<Pages> pages;
  PageClient client;
  PageClient::Stream stream;
  std::thread runner;
};

// Not a number a control can hold, whatever its range.
const std::vector<std::string> kNotNumbers = {"1e308", "-1e308", R"("x")", R"("")", R"("NaN")", R"("Infinity")",
                                              R"("1")", "null", "true", "[1]", ""};
// Not a check box's state.
const std::vector<std::string> kNotBooleans = {"1", "0", R"("true")", R"("x")", R"("")", "null", ""};

std::vector<std::string> With(std::vector<std::string> values, std::initializer_list<std::string> more) {
  values.insert(values.end(), more);
  return values;
}

TEST_F(PageActionsTest, AValueTheControlCannotHoldIsRefusedWithItsRangeAndChangesNothing) {
  pages->boxes.Show("Bonjour");
  TForm2& f = pages->form;
  TSetupTelescope& d = *pages->session.Dialog();
  const struct {
    const char *window, *control, *event;
    std::function<std::string()> state;
    std::vector<std::pair<std::string, std::string>> accepted;  // value → state
    std::vector<std::string> refused;
    std::string reason;
  } controls[] = {
      {"TForm2", "TrackBarSpeed", "change", [&] { return std::to_string(f.TrackBarSpeed.Position); },
       {{"2", "2"}, {"0", "0"}, {"2.0", "2"}},
       With(kNotNumbers, {"3", "-1", "99", "0.5", "18446744073709551615"}),
       "TrackBarSpeed : un entier de 0 à 2 est attendu"},
      {"TForm2", "SpinEditParkAHh", "change",
       [&] { return std::to_string(f.SpinEditParkAHh.Value) + " " + f.SpinEditParkAHh.Caption; },
       {{"-11", "-11 -11"}, {"11", "11 11"}, {"7", "7 7"}},
       With(kNotNumbers, {"12", "-12", "99", "6.5", "-1e-300"}),
       "SpinEditParkAHh : un entier de -11 à 11 est attendu"},
      {"TForm2", "CheckBoxScroll", "click", [&] { return std::to_string(f.CheckBoxScroll.Checked); },
       {{"false", "0"}, {"true", "1"}},
       kNotBooleans,
       "CheckBoxScroll : vrai ou faux est attendu"},
      {"MessageBoxes", "OK", "click", [&] { return std::to_string(pages->boxes.Open().size()); },
       {{"1", "0"}},
       With(kNotNumbers, {"0", "-1", "1.5", "9007199254740994"}),
       "OK : un entier de 1 à 9007199254740992 est attendu"},
      {"TSetupTelescope", "SpinEdit_A_Guidage_AD", "change",
       [&] { return std::to_string(d.SpinEdit_A_Guidage_AD.Value) + " " + d.SpinEdit_A_Guidage_AD.Error; },
       {{"50", "50 "}, {"100", "100 "}},
       With(kNotNumbers, {"24", "101", "62.5"}),
       "SpinEdit_A_Guidage_AD : un entier de 25 à 100 est attendu"},
      {"TSetupTelescope", "RadioGroup_Mode_Correction_Delta", "change",
       [&] { return std::to_string(d.RadioGroup_Mode_Correction_Delta.ItemIndex); },
       {{"4", "4"}, {"1", "1"}},
       With(kNotNumbers, {"5", "-1", "999", "0.5"}),
       "RadioGroup_Mode_Correction_Delta : choix hors liste (0 à 4)"},
      {"TSetupTelescope", "PageControl1", "page", [&] { return std::to_string(d.PageControl1.ActivePage); },
       {{"4", "4"}, {"7", "7"}},
       With(kNotNumbers, {"8", "-1", "1.5"}),
       "PageControl1 : choix hors liste (0 à 7)"},
      {"TSetupTelescope", "CheckBoxActivateBacklash", "click",
       [&] { return std::to_string(d.CheckBoxActivateBacklash.Checked); },
       {{"true", "1"}, {"false", "0"}},
       kNotBooleans,
       "CheckBoxActivateBacklash : vrai ou faux est attendu"},
      // An edit holds text, which its own check judges; a number is written out.
      {"TSetupTelescope", "NbreEditAltitude", "text", [&] { return d.NbreEditAltitude.Caption; },
       {{R"("152")", "152"}, {"321", "321"}, {"12.5", "12.5"}},
       {"null", "true", "[1]", "{}", ""},
       "NbreEditAltitude : un texte est attendu"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.control);
    const std::string before = model(c.state);
    for (const auto& value : c.refused) {
      const std::string reply = act(c.window, c.control, c.event, value);
      EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << value << "\n" << reply;
      EXPECT_NE(reply.find(c.reason), std::string::npos) << value << "\n" << reply;
      EXPECT_EQ(model(c.state), before) << value;
    }
    for (const auto& [value, after] : c.accepted) {
      EXPECT_NE(act(c.window, c.control, c.event, value).find(R"({"ok":true})"), std::string::npos) << value;
      EXPECT_EQ(model(c.state), after) << value;
    }
  }
}

TEST_F(PageActionsTest, ANumberThatIsNotJsonIsRefusedWhole) {
  // What a script's NaN or an overflow gives when written by hand: the
  // body is no JSON, so the action is no action.
  const std::string before = model([&] { return std::to_string(pages->form.TrackBarSpeed.Position); });
  for (const char* value : {"NaN", "Infinity", "-Infinity", "1e999", "0x1"}) {
    const std::string reply = act("TForm2", "TrackBarSpeed", "change", value);
    EXPECT_NE(reply.find("HTTP/1.1 400"), std::string::npos) << value << "\n" << reply;
    EXPECT_EQ(model([&] { return std::to_string(pages->form.TrackBarSpeed.Position); }), before) << value;
  }
}

}  // namespace
}  // namespace vorkii::ui::web
