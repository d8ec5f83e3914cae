/*
 * Checks that the config and state folders come from XDG_CONFIG_HOME and XDG_STATE_HOME when these
 * are absolute. A relative or empty value falls back to the defaults under HOME, and the settings
 * file lives inside the config folder.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "common/test_env.h"

namespace vorkii::platform {
namespace {

using vorkii::testing::ScopedEnv;

TEST(Paths, FollowXdgWithHomeDefaultsAndIgnoreRelativeValues) {
  ScopedEnv home("HOME", "/home/obs");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/cfg");
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(ConfigDir(), "/srv/cfg/vorkii");
    EXPECT_EQ(StateDir(), "/srv/state/vorkii");
    EXPECT_EQ(SettingsFilePath(), "/srv/cfg/vorkii/VORKIIASCOM.toml");
  }
  ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
  ScopedEnv state("XDG_STATE_HOME", "");
  EXPECT_EQ(ConfigDir(), "/home/obs/.config/vorkii");
  EXPECT_EQ(StateDir(), "/home/obs/.local/state/vorkii");
}

}  // namespace
}  // namespace vorkii::platform
