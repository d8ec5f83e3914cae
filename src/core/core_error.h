#pragma once

#include <stdexcept>

namespace vorkii::core {

// A failure of a core operation; the message is the one shown to users.
class CoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The automation error 0x80040401 that a getter raises with its text.
class DriverRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A motion refused because the mount is parked or on its way to park.
class ParkedRefusal : public DriverRefusal {
 public:
  ParkedRefusal() : DriverRefusal("Telescope is parked") {}
};

// A slew that did not happen because the operator, or a question's default
// answer, gave it up; the message says why.
class SlewAbandoned : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vorkii::core
