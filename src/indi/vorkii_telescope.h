// The mount as an INDI telescope: a front of a running vorkii, reached
// through its Alpaca API (so that one process, the service, holds the serial
// line, and Alpaca clients, INDI clients and the pages use the mount at the
// same time). The standard telescope and guider properties map onto Alpaca
// members; the operator's questions appear as the properties
// VORKII_QUESTION (its text and countdown) and VORKII_ANSWER (its choices)
// while one is open; VORKII_SERVICE names the service; SIMULATION runs a
// vorkii of the driver's own on the simulated controller.
#pragma once

#include <inditelescope.h>
#include <indiguiderinterface.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "indi/alpaca_client.h"
#include "indi/command_worker.h"
#include "indi/private_service.h"

namespace vorkii::indi {

class VorkiiTelescope : public INDI::Telescope, public INDI::GuiderInterface {
 public:
  VorkiiTelescope();
  ~VorkiiTelescope() override;

  const char* getDefaultName() override { return "VORK II"; }
  bool initProperties() override;
  void ISGetProperties(const char* dev) override;
  bool updateProperties() override;
  bool ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) override;
  bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) override;
  bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;

 protected:
  bool Connect() override;
  bool Disconnect() override;
  bool ReadScopeStatus() override;
  bool Goto(double ra, double dec) override;
  bool Sync(double ra, double dec) override;
  bool Abort() override;
  bool MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) override;
  bool MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) override;
  bool Park() override;
  bool UnPark() override;
  bool SetCurrentPark() override;
  bool SetDefaultPark() override;
  bool SetTrackMode(uint8_t mode) override;
  bool SetTrackEnabled(bool enabled) override;
  bool SetSlewRate(int index) override;
  bool updateTime(ln_date* utc, double utcOffset) override;
  bool updateLocation(double latitude, double longitude, double elevation) override;
  bool saveConfigItems(FILE* fp) override;

  IPState GuideNorth(uint32_t ms) override;
  IPState GuideSouth(uint32_t ms) override;
  IPState GuideEast(uint32_t ms) override;
  IPState GuideWest(uint32_t ms) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Runs `call` on the event loop's connection; its error is logged and
  // false returned.
  template <class F>
  bool Try(const char* what, F call);
  // What one poll of the service read, applied to the properties.
  struct Reading;
  void Apply(const Reading& reading, const std::string& error);
  void ShowQuestion(const nlohmann::json& question);
  void ConnectionEnded(const std::string& why);

  // Pulses: one per axis (0 right ascension, 1 declination).
  IPState Pulse(int direction, uint32_t ms);
  void WatchPulses();
  static void WatchPulsesThunk(void* self);
  struct AxisPulse {
    bool running = false;
    Clock::time_point end;  // when the service's timing ends it
  };
  std::array<AxisPulse, 2> pulses_;
  int pulseTimer_ = -1;

  // Where the service answers, and the connections to it.
  std::string serviceHost() const;
  int servicePort() const;
  std::unique_ptr<PrivateService> privateService_;
  std::unique_ptr<AlpacaClient> client_;
  std::unique_ptr<CommandWorker> worker_;  // long calls
  std::unique_ptr<CommandWorker> reader_;  // the polls of the state
  bool readInFlight_ = false;
  bool mountConnected_ = false;  // the service's Connected, once asked
  bool connecting_ = false;      // our request for it is under way
  bool gotoPending_ = false;     // a slew handed to the worker, not yet started

  void ReadRates();
  double SlewRate(int axis) const;  // of the chosen slew rate, degrees per second
  std::array<std::vector<double>, 2> slewRates_;  // of each axis, degrees per second, lowest first
  int slewRateIndex_ = 1;

  ITextVectorProperty ServiceTP;
  IText ServiceT[2]{};
  ISwitchVectorProperty FlipSP;
  ISwitch FlipS[2];
  ITextVectorProperty QuestionTP;
  IText QuestionT[4]{};
  ISwitchVectorProperty AnswerSP;
  ISwitch AnswerS[2];
  std::string questionKind_;  // "" while none is shown
  ISwitchVectorProperty SetParkSP;
  ISwitch SetParkS[1];
};

}  // namespace vorkii::indi
