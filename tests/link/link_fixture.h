// A controller link on a real pseudo-terminal: port 1 is bound to a scripted
// peer through the settings, the read time-out is short, and the trace log
// writes to a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "common/test_env.h"
#include "link/scripted_peer.h"
#include "link/serial_link.h"
#include "support/trace_log.h"
#include "support/user_settings.h"

namespace vorkii::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::UseSettingsFile(dir / "VORKIIASCOM.toml");
    link::Link = link::LinkState{};
    link::Link.TimeOutMs_ConnectionsRead = 150;
    link::Link.ProductName = "VORKII";
    support::LogEnabled = true;
    support::TraceLogStart();
  }
  void TearDown() override {
    peer.reset();  // first: its script may use the test's locals
    link::CloseCom();
    support::TraceLogEnd();
    support::LogEnabled = false;
  }
  // Starts the peer and opens port 1 on it.
  void connect(ScriptedPeer::Script script) {
    peer = std::make_unique<ScriptedPeer>(std::move(script));
    support::Settings().writeString("COM1", peer->path());
    ASSERT_TRUE(link::Open_Cod_Eng(1));
  }
  std::string log() {
    support::TraceLogEnd();
    std::string text;
    if (!support::TraceLogFilePath().empty()) text = ReadFile(support::TraceLogFilePath());
    support::TraceLogStart();
    return text;
  }

  TempDir dir;
  ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  std::unique_ptr<ScriptedPeer> peer;
};

}  // namespace vorkii::testing
