/*
 * Forwards the windows' controller requests to the link outside a connection, shaping a few
 * results. The search functions share the link's SearchCancelled flag. A new search clears it
 * before building its thread, and a cancel terminates the thread before setting it. QueryFirmware
 * accepts a pair only when both version reads succeeded, and ReadCardsMemory converts only the
 * blocks that were read.
 */
#include "core/controller.h"

#include "link/serial_link.h"

namespace vorkii::core {

std::string ProductName() { return link::Link.ProductName; }

void EnsureProductName() {
  if (link::Link.ProductName.empty()) link::Link.ProductName = "VORKII";
}

std::string ComPortName(int port) { return link::ComPortName(port); }
std::vector<int> ListComPorts() { return link::ListComPorts(); }
int OpenPortNumber() { return link::OpenPortNumber(); }

std::unique_ptr<TFinderComThread> NewControllerSearch(std::vector<int> ports) {
  link::SearchCancelled = false;
  return std::make_unique<TFinderComThread>(std::move(ports));
}

void CancelControllerSearch(TFinderComThread& search) {
  search.Terminate();
  link::SearchCancelled = true;
}

bool SearchCancelled() { return link::SearchCancelled; }

ControllerFirmware QueryFirmware(int port) {
  ControllerFirmware f;
  f.ra = link::QueryVersion(port, 0);
  f.dec = link::QueryVersion(port, 1);
  const FirmwareVersion& a = f.ra.version;
  const FirmwareVersion& b = f.dec.version;
  // Accepted needs both reads to succeed before FirmwareAccepted judges the pair.
  f.accepted = f.ra.ok && f.dec.ok && link::FirmwareAccepted(a.major, a.middle, a.last, b.major, b.middle, b.last);
  return f;
}

std::int64_t ResolutionOf(int reduction) { return link::ResolutionOf(reduction); }

std::string SpeedText(double microstepsPerS, bool guiding) { return link::SpeedText(microstepsPerS, guiding); }

std::vector<MemoryFieldError> AxisMemoryFaults(const AxisMemory& memory) {
  return link::EncodeAxisMemory(memory).errors;
}

CardsMemory ReadCardsMemory(int port) {
  const link::MemoryRead read = link::ReadParameterMemory(port);
  CardsMemory out;
  out.opened = read.opened;
  for (int axis = 0; axis < 2; ++axis)
    if (read.block[axis]) out.axis[axis] = link::MemoryFromBlock(*read.block[axis]);
  out.messages = read.messages;
  return out;
}

MemoryOutcome WriteCardsMemory(int port, const AxisMemory& ra, const AxisMemory& dec) {
  return link::WriteParameterMemory(port, ra, dec);
}

}  // namespace vorkii::core
