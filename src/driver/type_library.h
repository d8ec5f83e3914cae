// The type library of the driver: its interfaces, members with their dispatch
// ids, classes, enumerations and help strings. The Alpaca routes are built
// from it and `vorkii --typelib` prints it.
#pragma once

#include <string>
#include <vector>

namespace vorkii::driver {

enum class MemberKind {
  Method,       // PUT
  Get,          // GET
  GetPut,       // GET and PUT (the property name as the PUT parameter)
  GetWithArgs,  // GET with query parameters
};

enum class ParamType { Double, Int, Bool, String };

struct Param {
  std::string name;  // as the Alpaca reference spells it
  ParamType type;
};

struct Member {
  int dispid;
  std::string name;
  MemberKind kind;
  std::vector<Param> params;  // for methods and GetWithArgs; GetPut takes one of its own name
  ParamType putType = ParamType::Double;
};

struct Interface {
  std::string name, iid, parent, help;
};

struct CoClass {
  std::string name, clsid, defaultInterface, help;
};

struct EnumValue {
  std::string name;
  int value;
};

struct Enumeration {
  std::string name, guid;
  std::vector<EnumValue> values;
};

struct TypeLibrary {
  std::string name, guid, version;
  std::vector<Interface> interfaces;
  std::vector<Member> telescope;  // ITelescope
  std::vector<CoClass> coclasses;
  std::vector<Enumeration> enumerations;
};

const TypeLibrary& VORKII_ASCOM_TLB();
// The telescope's members in dispatch order, from the telescope object's
// one table of members (telescope.cpp).
const std::vector<Member>& TelescopeMemberList();
// The ITelescope member of that name (any case), or nullptr.
const Member* FindTelescopeMember(const std::string& name);
// The library as JSON text.
std::string TypeLibraryJson();

}  // namespace vorkii::driver
