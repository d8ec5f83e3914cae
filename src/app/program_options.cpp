/*
 * Turns the argument list into ProgramOptions in one pass from left to right. Each recognised
 * option sets a field, an option with a value takes the next argument, and anything unknown raises
 * UsageError naming it. The registration and automation switches are tried last, through
 * ServerSwitch. The checks that tie --root to a system registration switch run only after the
 * whole list is read, so argument order does not matter for them. Port texts go through
 * ParsePortNumber, and addresses and networks through the http parsers, whose
 * std::invalid_argument becomes UsageError.
 */
#include "app/program_options.h"

#include <cctype>
#include <charconv>

namespace vorkii::app {

const char* const kUsage =
    "usage: vorkii [options]\n"
    "       vorkii /regserver | /unregserver | /regserverperuser | /unregserverperuser [--root DIR]\n"
    "  --sim                 run the simulated controller on port 1\n"
    "  --listen ADDR:PORT    serve Alpaca there (default 127.0.0.1:11111; IPv6: [::]:11111, [::1]:11111)\n"
    "  --allow CIDR          accept only these clients (repeatable), e.g. 192.168.1.0/24, fd00::/8;\n"
    "                        the machine itself (loopback) is always accepted\n"
    "  --discovery-port N    Alpaca discovery port (default 32227; only beyond loopback)\n"
    "  --settings FILE       settings file (default: $XDG_CONFIG_HOME/vorkii/VORKIIASCOM.toml)\n"
    "  --ports               print the serial port numbers, their devices and whether they can be opened\n"
    "  --typelib             print the type library as JSON\n"
    "  /regserver            install and enable the system service (root); /unregserver undoes it\n"
    "  /regserverperuser     the same as a service of the current user; /unregserverperuser undoes it\n"
    "  --root DIR            with a registration switch: work on the system image at DIR\n"
    "  --version, --help\n"
    "see vorkii(1)\n";

namespace {

// Strips one leading "/" or "-", or two for "--", and upper-cases the rest, so "/RegServer",
// "-regserver" and "--REGSERVER" all give Register. AUTOMATION and EMBEDDING give None, meaning
// recognised but no registration. nullopt means not a switch at all, so the caller goes on to
// report an unknown option; a lone "-" or "/" is too short and gives nullopt.
std::optional<Registration> ServerSwitch(const std::string& arg) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return std::nullopt;
  std::string s = arg.substr(arg[0] == '-' && arg[1] == '-' ? 2 : 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s == "REGSERVER") return Registration::Register;
  if (s == "UNREGSERVER") return Registration::Unregister;
  if (s == "REGSERVERPERUSER") return Registration::RegisterPerUser;
  if (s == "UNREGSERVERPERUSER") return Registration::UnregisterPerUser;
  if (s == "AUTOMATION" || s == "EMBEDDING") return Registration::None;
  return std::nullopt;
}

}  // namespace

// from_chars accepts no leading "+" or space, so "+80" and " 80" are not numbers, and "80x" fails
// the end check. "-1" and "70000" parse but fall outside the range, and result_out_of_range
// catches texts too large for long.
int ParsePortNumber(const std::string& what, const std::string& text) {
  long value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size())
    throw UsageError(what + ": the port \"" + text + "\" is not a number (0..65535)");
  if (ec == std::errc::result_out_of_range || value < 0 || value > 65535)
    throw UsageError(what + ": port " + text + " is outside 0..65535");
  return static_cast<int>(value);
}

ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument as this option's value by advancing the loop index, so that value
    // is never read as an option itself; a missing value raises UsageError.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value (" + what + ")");
      return args[++i];
    };
    // Later action options overwrite earlier ones: "--help --version" ends as Version.
    if (arg == "--help" || arg == "-h") {
      o.action = ProgramOptions::Action::Help;
    } else if (arg == "--version") {
      o.action = ProgramOptions::Action::Version;
    } else if (arg == "--typelib") {
      o.action = ProgramOptions::Action::Typelib;
    } else if (arg == "--ports") {
      o.action = ProgramOptions::Action::Ports;
    } else if (arg == "--sim") {
      o.sim = true;
    } else if (arg == "--settings") {
      o.settingsFile = value("FILE");
      if (o.settingsFile->empty()) throw UsageError("--settings: the file name is empty");
    } else if (arg == "--root") {
      o.root = value("DIR");
      if (o.root->empty() || (*o.root)[0] != '/') throw UsageError("--root " + *o.root + ": give an absolute folder");
    } else if (arg == "--listen") {
      const std::string v = value("ADDR:PORT");
      const std::string what = "--listen " + v;
      const auto colon = v.rfind(':');
      if (colon == std::string::npos) throw UsageError(what + ": wants ADDR:PORT, for example 127.0.0.1:11111");
      std::string host = v.substr(0, colon);
      // Brackets are removed only for the empty-address check; Endpoint::Parse below still gets
      // the whole text. "[::]:11111" splits at the last colon into "[::]" and "11111".
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      if (host.empty()) throw UsageError(what + ": the address is missing (0.0.0.0 listens on every interface)");
      // The result is discarded: this call only makes a bad port fail with the range message
      // before Endpoint::Parse sees it.
      ParsePortNumber(what, v.substr(colon + 1));
      try {
        o.server.listen = http::Endpoint::Parse(v);
      } catch (const std::invalid_argument& e) {
        throw UsageError(what + ": " + e.what());
      }
    } else if (arg == "--allow") {
      const std::string v = value("CIDR");
      try {
        o.server.allow.networks.push_back(http::Cidr::Parse(v));
      } catch (const std::invalid_argument&) {
        throw UsageError("--allow " + v + ": not an IPv4 or IPv6 address or network (a.b.c.d/bits, x:y::/bits)");
      }
    } else if (arg == "--discovery-port") {
      const std::string v = value("N");
      o.server.discoveryPort = ParsePortNumber("--discovery-port " + v, v);
    } else if (const auto reg = ServerSwitch(arg)) {
      if (*reg == Registration::None) {
        o.startedByAutomation = true;
      } else {
        // A second registration switch raises, while AUTOMATION and EMBEDDING may repeat freely.
        if (o.registration != Registration::None) throw UsageError(arg + ": only one registration switch at a time");
        o.registration = *reg;
        o.action = ProgramOptions::Action::Registration;
      }
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  if (o.root && o.registration == Registration::None)
    throw UsageError("--root works only with /regserver or /unregserver");
  if (o.root && (o.registration == Registration::RegisterPerUser || o.registration == Registration::UnregisterPerUser))
    throw UsageError("--root works only with /regserver or /unregserver, not the per-user switches");
  return o;
}

}  // namespace vorkii::app
