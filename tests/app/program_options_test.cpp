// The command line: what each option sets, and errors that name the argument
// and say what is wrong with it.
#include "app/program_options.h"

#include <gtest/gtest.h>

namespace vorkii::app {
namespace {

// Returns the UsageError message, or "(accepted)" when parsing does not throw, so an accepted bad
// argument fails as a message mismatch. Any other exception escapes and fails the test.
std::string ErrorOf(const std::vector<std::string>& args) {
  try {
    ParseProgramOptions(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(ProgramOptions, BadArgumentsAreNamedWithTheReason) {
  // Each case pairs arguments with the exact message expected. Ports that are not numbers (text,
  // empty, trailing letters such as 11111x) get one message, and numbers outside the range get
  // another. This includes a twenty-digit value beyond any 64-bit integer, which is still quoted
  // by its digits. --root is checked against the registration switch: it is refused alone and with
  // the per-user switches, and a relative folder is refused.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--listen", "127.0.0.1:abc"}, "--listen 127.0.0.1:abc: the port \"abc\" is not a number (0..65535)"},
      {{"--listen", "127.0.0.1:"}, "--listen 127.0.0.1:: the port \"\" is not a number (0..65535)"},
      {{"--listen", "127.0.0.1:11111x"}, "--listen 127.0.0.1:11111x: the port \"11111x\" is not a number (0..65535)"},
      {{"--listen", "127.0.0.1:65536"}, "--listen 127.0.0.1:65536: port 65536 is outside 0..65535"},
      {{"--listen", "127.0.0.1:-1"}, "--listen 127.0.0.1:-1: port -1 is outside 0..65535"},
      {{"--listen", "127.0.0.1:99999999999999999999"},
       "--listen 127.0.0.1:99999999999999999999: port 99999999999999999999 is outside 0..65535"},
      {{"--listen", "11111"}, "--listen 11111: wants ADDR:PORT, for example 127.0.0.1:11111"},
      {{"--listen", ":11111"}, "--listen :11111: the address is missing (0.0.0.0 listens on every interface)"},
      {{"--listen"}, "--listen needs a value (ADDR:PORT)"},
      {{"--discovery-port", "udp"}, "--discovery-port udp: the port \"udp\" is not a number (0..65535)"},
      {{"--discovery-port", "70000"}, "--discovery-port 70000: port 70000 is outside 0..65535"},
      {{"--allow", "10.0/8"}, "--allow 10.0/8: not an IPv4 or IPv6 address or network (a.b.c.d/bits, x:y::/bits)"},
      {{"--allow", "10.0.0.0/33"}, "--allow 10.0.0.0/33: not an IPv4 or IPv6 address or network (a.b.c.d/bits, x:y::/bits)"},
      {{"--settings", ""}, "--settings: the file name is empty"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"/regserver", "/unregserver"}, "/unregserver: only one registration switch at a time"},
      {{"--root", "/mnt"}, "--root works only with /regserver or /unregserver"},
      {{"/regserverperuser", "--root", "/mnt"},
       "--root works only with /regserver or /unregserver, not the per-user switches"},
      {{"/regserver", "--root", "mnt"}, "--root mnt: give an absolute folder"},
  };
  // Every case has at least one argument, so args[0] is a valid label for a failure.
  for (const auto& [args, message] : cases) EXPECT_EQ(ErrorOf(args), message) << args[0];
}

TEST(ProgramOptions, GoodArgumentsSetTheirOptions) {
  // The bracketed IPv6 host is stored without brackets, and /EMBEDDING sets startedByAutomation
  // without changing the action from Serve.
  const ProgramOptions o = ParseProgramOptions(
      {"--sim", "--listen", "[::1]:8080", "--allow", "192.168.1.0/24", "--discovery-port", "0", "/EMBEDDING"});
  EXPECT_EQ(o.action, ProgramOptions::Action::Serve);
  EXPECT_TRUE(o.sim);
  EXPECT_EQ(o.server.listen.host, "::1");
  EXPECT_EQ(o.server.listen.port, 8080);
  EXPECT_EQ(o.server.allow.networks.size(), 1u);
  // Zero is inside 0..65535, so it is accepted as a discovery port and not refused.
  EXPECT_EQ(o.server.discoveryPort, 0);
  EXPECT_TRUE(o.startedByAutomation);

  // Slash, single-dash and double-dash prefixes and any letter case all name the same switch.
  const std::pair<std::string, Registration> switches[] = {
      {"/regserver", Registration::Register},          {"-UnRegServer", Registration::Unregister},
      {"--regserverperuser", Registration::RegisterPerUser}, {"/UNREGSERVERPERUSER", Registration::UnregisterPerUser}};
  for (const auto& [arg, what] : switches) {
    const ProgramOptions r = ParseProgramOptions({arg});
    EXPECT_EQ(r.action, ProgramOptions::Action::Registration) << arg;
    EXPECT_EQ(r.registration, what) << arg;
  }
  // --root is kept as given when it is absolute and comes with /regserver.
  EXPECT_EQ(ParseProgramOptions({"/regserver", "--root", "/mnt/pi"}).root, "/mnt/pi");
}

}  // namespace
}  // namespace vorkii::app
