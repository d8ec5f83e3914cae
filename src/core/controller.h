// The controller as the windows reach it outside a connection: its name, its
// ports and the search for it, both cards' firmware and their parameter
// memory. The link does the work; the values it hands back are the link's
// own types, re-exported here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/command_set.h"
#include "link/controller_discovery.h"
#include "link/parameter_memory.h"

namespace vorkii::core {

// --- Name --------------------------------------------------------------------

// The controller's name in messages: "VORKII" once a connection or a setup
// session has named it, empty before.
std::string ProductName();
// Names the controller when nothing has yet (a setup session before any
// connection).
void EnsureProductName();

// --- Ports and the search ------------------------------------------------------

// "COM9", "\\.\COM10": a port's name in messages.
std::string ComPortName(int port);
// The serial ports worth searching, in number order.
std::vector<int> ListComPorts();
// The number of the port open to the controller, 0 when none is.
int OpenPortNumber();

// The worker that probes ports for the right-ascension card.
using link::TFinderComThread;
// A search of `ports`, not started; the user's cancel of an earlier search
// is forgotten.
std::unique_ptr<TFinderComThread> NewControllerSearch(std::vector<int> ports);
// The user cancels `search`: it ends after the port it is trying, and
// SearchCancelled() says so until the next search.
void CancelControllerSearch(TFinderComThread& search);
bool SearchCancelled();

// --- Firmware ------------------------------------------------------------------

using link::FirmwareVersion;
using link::VersionResult;
// Both cards' versions, right ascension first, through `port` or, when one
// is open, through the connection's port (which stays open). `accepted`:
// both were read and the driver works with the pair.
struct ControllerFirmware {
  VersionResult ra, dec;
  bool accepted = false;
};
ControllerFirmware QueryFirmware(int port);

// --- Parameter memory --------------------------------------------------------

using link::AxisMemory;
using link::MemoryFieldError;
using link::MemoryOutcome;
// Micro-steps per axis turn for a reduction.
std::int64_t ResolutionOf(int reduction);
// A speed as the setup dialog shows it ("0", else 3 decimals for the
// guiding speed and 2 for the others).
std::string SpeedText(double microstepsPerS, bool guiding);
// What a card cannot store of `memory`; empty when it can store it all.
std::vector<MemoryFieldError> AxisMemoryFaults(const AxisMemory& memory);

// Both cards' memory, read through `port` as QueryFirmware reads. A card
// that is not ready is left out (nullopt) without a message; one whose block
// does not come whole is left out with a message.
struct CardsMemory {
  bool opened = false;
  std::optional<AxisMemory> axis[2];
  std::vector<std::string> messages;
};
CardsMemory ReadCardsMemory(int port);
// Writes both cards' memory, then reads it back and compares; stops at the
// first failure, which `message` tells.
MemoryOutcome WriteCardsMemory(int port, const AxisMemory& ra, const AxisMemory& dec);

}  // namespace vorkii::core
