// The telescope object: what Alpaca clients call. Each member traces its
// entry and exit, checks its preconditions, converts units (hours and degrees
// outside, radians inside) and calls one operation of the mount core.
// Failures are AutomationErrors: 0x80040401 for the object's own refusals,
// 0x8000FFFF for everything else, with the message.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/position.h"
#include "driver/rate_collections.h"

namespace vorkii::driver {

// Parsed, typed parameters of one call, by their Alpaca names.
using ArgValue = std::variant<double, int, bool, std::string>;
using Args = std::map<std::string, ArgValue>;

class TTelescope {
 public:
  // Loads the speeds and resolutions from the settings (when not
  // connected), builds the axis rates and the list of supported actions.
  void AfterConstruction();

  // Runs `member` (a property getter when `get`, else its setter or the
  // method) and returns its value (null for none). A coordinate getter is
  // answered by a position reading numbered at least `ticket` (0: a new
  // one). Members that need the controller fail with NotConnected while the
  // driver is not connected.
  nlohmann::json Invoke(const std::string& member, bool get, const Args& args, core::ReadingTicket ticket = 0);

  // True for the getters answered from the published mount state: they may
  // run on any thread, never behind a serial exchange. The others run on
  // the apartment.
  static bool AnsweredAtOnce(const std::string& member, bool get);

};

// The five custom members, reached through Action.
const std::vector<std::string>& SupportedActionsList();

}  // namespace vorkii::driver
