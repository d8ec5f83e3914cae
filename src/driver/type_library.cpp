/*
 * Builds one description of the driver's type library (its interfaces, telescope members,
 * coclasses and enumerations) on first use and keeps it for the program's lifetime.
 * FindTelescopeMember resolves member names, ignoring case, through a map built once from that
 * same member list; the map holds pointers into the stored library. TypeLibraryJson writes the
 * library as indented JSON in the order it was built, leaving out members with dispid 0.
 */
#include "driver/type_library.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_map>


namespace vorkii::driver {

namespace {

using K = MemberKind;
using T = ParamType;

// The telescope members come from TelescopeMemberList; every other section is written out here.
TypeLibrary Build() {
  TypeLibrary t;
  t.name = "VORKII_ASCOM";
  t.guid = "8008F5B0-3446-4B01-ADDC-0BBC8F2BB9BF";
  t.version = "1.0";
  t.interfaces = {
      {"ITelescope", "7B6901D5-21B0-42A6-AF5A-C76F0335831C", "IDispatch", "Interface dispatch pour Telescope Objet"},
      {"IRate", "49AE6B0D-3B50-4AFA-A162-8B878F13E8C2", "IDispatch", "Interface dispatch pour Rate Objet"},
      {"IAxisRates", "70872CCE-0194-4E3A-9C6E-DDDF32FE03E5", "IEnumVARIANT", "Interface dispatch pour Rates Objet"},
      {"ITrackingRatesCol", "9D2F661C-BE17-4023-BFFC-48D24D22C8A7", "IDispatch",
       "Interface dispatch pour TrackingRatesCol Objet"},
  };
  t.telescope = TelescopeMemberList();
  t.coclasses = {
      {"Telescope", "4E4A0101-70FD-4050-BCBC-C10E5C8A9567", "ITelescope", "Telescope Objet"},
      {"Rate", "A9C2D585-609A-48A6-8142-50CDBE5B0BA2", "IRate", "Rate Objet"},
      {"AxisRates", "C0458462-B9AF-428A-A036-E3E771E220D7", "IAxisRates", "Rates Objet"},
      {"TrackingRatesCol", "A7E418DA-77D9-4E5F-9ABB-B6C7142BAAE7", "ITrackingRatesCol", "TrackingRatesCol Objet"},
      {"RateEnum", "2050A696-A8AD-45FB-ADB0-B46F673831F2", "IEnumerator", "RateEnum"},
  };
  t.enumerations = {
      {"TelescopeAxes", "CC737DCB-A654-43B6-B008-0E0818811FEF", {{"axisPrimary", 0}, {"axisSecondary", 1}, {"axisTertiary", 2}}},
      {"GuideDirections", "3852A724-A6A5-4706-8767-A0C374917D2C",
       {{"guideNorth", 0}, {"guideSouth", 1}, {"guideEast", 2}, {"guideWest", 3}}},
      {"AlignmentModes", "FC365CE7-B67F-46CD-80A4-7A1E8EAAB51B", {{"algAltAz", 0}, {"algPolar", 1}, {"algGermanPolar", 2}}},
      {"EquatorialCoordinateType", "12EBBDED-4055-49A4-AECC-D7F46C4046C7",
       {{"equOther", 0}, {"equLocalTopocentric", 1}, {"equJ2000", 2}, {"equJ2050", 3}, {"equB1950", 4}}},
      {"PierSide", "195B5F45-504C-4FF4-A174-467E3CCC9455", {{"pierEast", 0}, {"pierWest", 1}, {"pierUnknown", -1}}},
      {"DriveRates", "37CE341D-7A6B-45C2-831A-01CE391D3E82",
       {{"driveSidereal", 0}, {"driveLunar", 1}, {"driveSolar", 2}, {"driveKing", 3}}},
  };
  return t;
}

// Gives the kind text used in the JSON; "?" is reached only for a value outside the four listed
// kinds.
const char* KindName(MemberKind k) {
  switch (k) {
    case K::Method: return "method";
    case K::Get: return "get";
    case K::GetPut: return "get/put";
    case K::GetWithArgs: return "get with parameters";
  }
  return "?";
}

}  // namespace

// A function-local static is built once, and its initialization is thread-safe; the pointers kept
// by FindTelescopeMember point into it and stay valid.
const TypeLibrary& VORKII_ASCOM_TLB() {
  static const TypeLibrary t = Build();
  return t;
}

namespace {
// The key of the lookup below: names match without regard to case, as the
// settings' names do.
std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative char
  // values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

const Member* FindTelescopeMember(const std::string& name) {
  // Looked up on every Alpaca call: by lower-case name.
  static const std::unordered_map<std::string, const Member*> byName = [] {
    std::unordered_map<std::string, const Member*> m;
    // If two names differed only by case, emplace would keep the first and ignore the later one.
    for (const Member& member : VORKII_ASCOM_TLB().telescope) m.emplace(Lower(member.name), &member);
    return m;
  }();
  // Both sides are lowered, so "CanSlew" and "canslew" find the same member; an unknown name gives
  // nullptr.
  const auto it = byName.find(Lower(name));
  return it == byName.end() ? nullptr : it->second;
}

std::string TypeLibraryJson() {
  const TypeLibrary& t = VORKII_ASCOM_TLB();
  // ordered_json keeps keys in insertion order: name, guid and version come first, then each
  // section as it is first pushed.
  nlohmann::ordered_json j;
  j["name"] = t.name;
  j["guid"] = t.guid;
  j["version"] = t.version;
  for (const Interface& i : t.interfaces)
    j["interfaces"].push_back({{"name", i.name}, {"iid", i.iid}, {"parent", i.parent}, {"help", i.help}});
  for (const Member& m : t.telescope) {
    if (m.dispid == 0) continue;  // Alpaca-only members
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const Param& p : m.params) params.push_back(p.name);
    j["ITelescope"].push_back({{"dispid", m.dispid}, {"name", m.name}, {"kind", KindName(m.kind)}, {"params", params}});
  }
  for (const CoClass& c : t.coclasses)
    j["coclasses"].push_back({{"name", c.name}, {"clsid", c.clsid}, {"default", c.defaultInterface}, {"help", c.help}});
  for (const Enumeration& e : t.enumerations) {
    nlohmann::ordered_json values;
    // For PierSide this gives {"pierEast":0,"pierWest":1,"pierUnknown":-1}; a repeated name would
    // overwrite the earlier value.
    for (const EnumValue& v : e.values) values[v.name] = v.value;
    j["enumerations"].push_back({{"name", e.name}, {"guid", e.guid}, {"values", values}});
  }
  return j.dump(2);
}

}  // namespace vorkii::driver
