// An INDI client for the tests, on libindi's client library: it connects to
// an indiserver, keeps what it has seen of each property (values, state,
// when), and lets a test wait for a state.
#pragma once

#include <baseclient.h>
#include <basedevice.h>
#include <indipropertynumber.h>
#include <indipropertyswitch.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vorkii::testing {

// Callbacks on libindi's listener thread write props_ and messages_ under mutex_ and notify
// changed_, while test threads read copies or block in waitFor on the same mutex, so every access
// to these members holds that lock.
class IndiClient : public INDI::BaseClient {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // Values accumulate by element name, so an element missing from a later update keeps its last
  // value.
  struct Seen {
    bool defined = false;
    IPState state = IPS_IDLE;
    std::map<std::string, double> numbers;
    std::map<std::string, bool> switches;
    std::map<std::string, std::string> texts, labels;
    // Taken from the steady clock before record locks, so waiting for the lock does not delay it.
    Time at;      // the last update
    // Raised by each definition or update, not by removal; tests compare it with a count read
    // earlier to wait for a fresh update.
    int updates = 0;
  };

  // Only names the server and the device to watch; the caller still has to call connectServer.
  IndiClient(int port, std::string device) : device_(std::move(device)) {
    setServer("127.0.0.1", static_cast<unsigned>(port));
    watchDevice(device_.c_str());
  }
  ~IndiClient() override { disconnectServer(); }

  // What has been seen of `property`, now.
  Seen seen(const std::string& property) {
    std::lock_guard lock(mutex_);
    // operator[] inserts a default Seen for an unknown name, so an unseen property reads as not
    // defined rather than throwing.
    return props_[property];
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits at most `limitS` for `done(seen(property))`.
  template <class F>
  bool waitFor(const std::string& property, F done, double limitS) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before any wait, so a state already reached returns
    // true at once; otherwise it is rechecked on each notify until limitS passes.
    return changed_.wait_for(lock, std::chrono::duration<double>(limitS), [&] { return done(props_[property]); });
  }
  bool waitDefined(const std::string& property, double limitS = 20) {
    return waitFor(property, [](const Seen& s) { return s.defined; }, limitS);
  }

  // `element` on, the others of its vector off.
  void setSwitch(const std::string& property, const std::string& element) {
    INDI::PropertySwitch p = getDevice(device_.c_str()).getProperty(property.c_str());
    // reset turns every element off first; an element name not found leaves them all off when the
    // vector is sent.
    p.reset();
    if (auto* w = p.findWidgetByName(element.c_str())) w->setState(ISS_ON);
    sendNewSwitch(p);
  }
  // All of a switch vector off (a motion released).
  void releaseSwitches(const std::string& property) {
    INDI::PropertySwitch p = getDevice(device_.c_str()).getProperty(property.c_str());
    p.reset();
    sendNewSwitch(p);
  }
  void setNumbers(const std::string& property, const std::map<std::string, double>& values) {
    INDI::PropertyNumber p = getDevice(device_.c_str()).getProperty(property.c_str());
    // Names absent from the vector are skipped, and unnamed elements keep the values the client
    // last held.
    for (const auto& [name, value] : values)
      if (auto* w = p.findWidgetByName(name.c_str())) w->setValue(value);
    sendNewNumber(p);
  }

 protected:
  void newProperty(INDI::Property p) override { record(p); }
  void updateProperty(INDI::Property p) override { record(p); }
  void removeProperty(INDI::Property p) override {
    std::lock_guard lock(mutex_);
    // Only defined is cleared: the values and updates stay for the test to read.
    props_[p.getName()].defined = false;
    changed_.notify_all();
  }
  void newMessage(INDI::BaseDevice d, int id) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(d.messageQueue(static_cast<size_t>(id)));
    changed_.notify_all();
  }

 private:
  void record(INDI::Property p) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    Seen& s = props_[p.getName()];
    s.defined = true;
    s.state = p.getState();
    s.at = now;
    ++s.updates;
    if (auto* v = p.getNumber())
      for (auto& w : *v) s.numbers[w.getName()] = w.getValue();
    if (auto* v = p.getSwitch())
      for (auto& w : *v) {
        s.switches[w.getName()] = w.getState() == ISS_ON;
        s.labels[w.getName()] = w.getLabel();
      }
    if (auto* v = p.getText())
      for (auto& w : *v) s.texts[w.getName()] = w.getText() ? w.getText() : "";
    changed_.notify_all();
  }

  std::string device_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Seen> props_;
  std::vector<std::string> messages_;
};

}  // namespace vorkii::testing
