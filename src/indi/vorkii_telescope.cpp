/*
 * Implements an INDI telescope and guider on top of a vorkii Alpaca service. Commands that answer
 * at once go through client_ on the event loop by way of Try. The long ones (connecting the mount,
 * slewing, parking) go to worker_, and the periodic reading of the state and of any operator
 * question goes to reader_; each worker has its own connection. Results return to the event loop,
 * where Apply turns a Reading into INDI states and ShowQuestion mirrors the service's question as
 * properties answered through VORKII_ANSWER. WatchPulses times guide pulses on the loop and keeps
 * state readings away from a pulse's end. In simulation, Connect first starts a PrivateService and
 * uses its port.
 */
#include "indi/vorkii_telescope.h"

#include <indidevapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "indi/mount_mapping.h"

namespace vorkii::indi {

using json = nlohmann::json;

namespace {

constexpr const char* kServiceProperty = "VORKII_SERVICE";
constexpr const char* kFlipProperty = "VORKII_FLIP_NEXT_SLEW";
constexpr const char* kQuestionProperty = "VORKII_QUESTION";
constexpr const char* kAnswerProperty = "VORKII_ANSWER";
constexpr const char* kParkOptionProperty = "TELESCOPE_PARK_OPTION";
// A driver-timed pulse's end is watched closely from this long before it.
constexpr auto kPulseWatchLead = std::chrono::milliseconds(15);
// No state is read this long before a pulse's end.
constexpr auto kPulseQuietBefore = std::chrono::milliseconds(300);

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The service named by VORKII_ALPACA ("host:port"), else this machine's.
std::pair<std::string, std::string> DefaultService() {
  const char* env = std::getenv("VORKII_ALPACA");
  // The split is at the last ':', so "myhost:1234" gives {"myhost", "1234"}; a value without ':'
  // keeps port 11111.
  const std::string text = env && *env ? env : "127.0.0.1:11111";
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return {text, "11111"};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

std::filesystem::path IndiHome() {
  const char* home = std::getenv("HOME");
  // ~/.indi, or /tmp/.indi when HOME is unset or empty; the simulation's settings and log live
  // there.
  return std::filesystem::path(home && *home ? home : "/tmp") / ".indi";
}

}  // namespace

VorkiiTelescope::VorkiiTelescope() { setVersion(0, 1); }

VorkiiTelescope::~VorkiiTelescope() = default;

bool VorkiiTelescope::initProperties() {
  INDI::Telescope::initProperties();
  SetTelescopeCapability(TELESCOPE_CAN_GOTO | TELESCOPE_CAN_SYNC | TELESCOPE_CAN_PARK | TELESCOPE_CAN_ABORT |
                             TELESCOPE_HAS_TIME | TELESCOPE_HAS_LOCATION | TELESCOPE_HAS_PIER_SIDE |
                             TELESCOPE_HAS_TRACK_MODE | TELESCOPE_CAN_CONTROL_TRACK,
                         0);
  setTelescopeConnection(CONNECTION_NONE);
  SetParkDataType(PARK_NONE);
  for (std::size_t i = 0; i < TrackModes().size(); ++i)
    AddTrackMode(TrackModes()[i].name, TrackModes()[i].label, i == 0);

  // The card's three speeds, labelled with their rates once connected.
  static const char* const kRateNames[] = {"SLEW_GUIDE", "SLEW_CENTERING", "SLEW_MAX"};
  // The slew rate switches are replaced by three of this driver's own, with centering (index 1) on
  // at start; ReadRates later puts the rates into their labels.
  free(SlewRateS);
  SlewRateS = static_cast<ISwitch*>(malloc(sizeof(ISwitch) * 3));
  for (int i = 0; i < 3; ++i) IUFillSwitch(SlewRateS + i, kRateNames[i], kRateNames[i], i == 1 ? ISS_ON : ISS_OFF);
  IUFillSwitchVector(&SlewRateSP, SlewRateS, 3, getDeviceName(), "TELESCOPE_SLEW_RATE", "Slew Rate", MOTION_TAB,
                     IP_RW, ISR_1OFMANY, 0, IPS_IDLE);

  initGuiderProperties(getDeviceName(), GUIDE_TAB);
  setDriverInterface(getDriverInterface() | GUIDER_INTERFACE);

  // The service address defaults to VORKII_ALPACA; loadConfig in ISGetProperties may then replace
  // it with the saved value.
  const auto [host, port] = DefaultService();
  IUFillText(&ServiceT[0], "HOST", "Host", host.c_str());
  IUFillText(&ServiceT[1], "PORT", "Port", port.c_str());
  IUFillTextVector(&ServiceTP, ServiceT, 2, getDeviceName(), kServiceProperty, "vorkii service", CONNECTION_TAB,
                   IP_RW, 60, IPS_IDLE);
  IUFillSwitch(&FlipS[0], "FLIP_ON", "Oui", ISS_OFF);
  IUFillSwitch(&FlipS[1], "FLIP_OFF", "Non", ISS_ON);
  IUFillSwitchVector(&FlipSP, FlipS, 2, getDeviceName(), kFlipProperty, "Retournement au prochain pointage",
                     MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
  IUFillText(&QuestionT[0], "TITLE", "Question", "");
  IUFillText(&QuestionT[1], "MESSAGE", "Message", "");
  IUFillText(&QuestionT[2], "COUNTDOWN", "Réponse automatique dans (s)", "");
  IUFillText(&QuestionT[3], "DEFAULT", "Réponse automatique", "");
  // This property is defined only while the service asks a question (see ShowQuestion); it is
  // read-only, and the operator answers through AnswerSP.
  IUFillTextVector(&QuestionTP, QuestionT, 4, getDeviceName(), kQuestionProperty, "Question", MAIN_CONTROL_TAB,
                   IP_RO, 0, IPS_BUSY);
  IUFillSwitch(&AnswerS[0], "CHOICE_0", "", ISS_OFF);
  IUFillSwitch(&AnswerS[1], "CHOICE_1", "", ISS_OFF);
  // ISR_ATMOST1 lets no choice be on until the operator picks one.
  IUFillSwitchVector(&AnswerSP, AnswerS, 2, getDeviceName(), kAnswerProperty, "Réponse", MAIN_CONTROL_TAB, IP_RW,
                     ISR_ATMOST1, 0, IPS_IDLE);
  IUFillSwitch(&SetParkS[0], "PARK_CURRENT", "Current", ISS_OFF);
  IUFillSwitchVector(&SetParkSP, SetParkS, 1, getDeviceName(), kParkOptionProperty, "Park Options", SITE_TAB, IP_RW,
                     ISR_ATMOST1, 60, IPS_IDLE);

  addAuxControls();
  return true;
}

void VorkiiTelescope::ISGetProperties(const char* dev) {
  INDI::Telescope::ISGetProperties(dev);
  defineProperty(&ServiceTP);
  // The service property is defined before any connection so that its address can be set, and the
  // saved value is loaded into it.
  loadConfig(true, kServiceProperty);
}

bool VorkiiTelescope::updateProperties() {
  INDI::Telescope::updateProperties();
  if (isConnected()) {
    defineProperty(&SlewRateSP);
    defineProperty(&GuideNSNP);
    defineProperty(&GuideWENP);
    defineProperty(&FlipSP);
    defineProperty(&SetParkSP);
  } else {
    deleteProperty(SlewRateSP.name);
    deleteProperty(GuideNSNP.name);
    deleteProperty(GuideWENP.name);
    deleteProperty(FlipSP.name);
    deleteProperty(SetParkSP.name);
    ShowQuestion(json{{"kind", "none"}});
  }
  return true;
}

std::string VorkiiTelescope::serviceHost() const { return ServiceT[0].text ? ServiceT[0].text : "127.0.0.1"; }
int VorkiiTelescope::servicePort() const { return ServiceT[1].text ? std::atoi(ServiceT[1].text) : 0; }

// Runs one call on client_ on the calling thread, the event loop, and turns any std::exception
// into a logged error and false; without a connection it fails at once.
template <class F>
bool VorkiiTelescope::Try(const char* what, F call) {
  if (!client_) {
    LOGF_ERROR("%s: not connected", what);
    return false;
  }
  try {
    call(*client_);
    return true;
  } catch (const std::exception& e) {
    LOGF_ERROR("%s: %s", what, e.what());
    return false;
  }
}

bool VorkiiTelescope::Connect() {
  std::string host = serviceHost();
  int port = servicePort();
  try {
    if (isSimulation()) {
      LOG_INFO("Starting a vorkii of this driver's own on the simulated controller...");
      privateService_ = std::make_unique<PrivateService>(ProgramBesideThisOne("vorkii"),
                                                         IndiHome() / "vorkii_simulation.toml",
                                                         IndiHome() / "vorkii_simulation.log");
      host = "127.0.0.1";
      // In simulation the service property is ignored and the private service's loopback port is
      // used instead.
      port = privateService_->port();
    }
    if (port <= 0 || port > 65535) throw std::runtime_error("the service's port must be 1..65535");
    client_ = std::make_unique<AlpacaClient>(host, port, std::chrono::seconds(10));
    // These reads run synchronously on the event loop, each bounded by the 10 s time-out; if any
    // of them fails, the catch below undoes the whole connection.
    LocationN[LOCATION_LATITUDE].value = client_->get("sitelatitude").get<double>();
    LocationN[LOCATION_LONGITUDE].value = IndiLongitudeOfSite(client_->get("sitelongitude").get<double>());
    LocationN[LOCATION_ELEVATION].value = client_->get("siteelevation").get<double>();
    mountConnected_ = client_->get("connected").get<bool>();
    if (mountConnected_) ReadRates();
    // Two workers with separate connections: slews and parks may wait up to 120 s for an answer,
    // and the state polls must not queue behind them.
    worker_ = std::make_unique<CommandWorker>(host, port, std::chrono::seconds(120));
    reader_ = std::make_unique<CommandWorker>(host, port, std::chrono::seconds(10));
  } catch (const std::exception& e) {
    LOGF_ERROR("No connection to the vorkii service at %s:%d: %s", host.c_str(), port, e.what());
    // The workers are reset first, which joins their threads, then the client, and the private
    // service last, which stops the simulated vorkii.
    worker_.reset();
    reader_.reset();
    client_.reset();
    privateService_.reset();
    return false;
  }
  LOGF_INFO("Using the vorkii service at %s:%d.", host.c_str(), port);
  if (!mountConnected_) {
    // The connection may ask the operator the tube's orientation: it runs
    // on the worker, while the loop shows the question.
    connecting_ = true;
    LOG_INFO("Connecting the mount...");
    worker_->submit([](AlpacaClient& c) { c.put("connected", {{"Connected", "true"}}); },
                    [this](const std::string& error) {
                      // While connecting_ is set, readings ask only for the question; once it is
                      // cleared, readings include the state again and Apply uses them.
                      connecting_ = false;
                      if (!error.empty()) return ConnectionEnded("The mount did not connect: " + error);
                      mountConnected_ = true;
                      LOG_INFO("Mount connected.");
                      // The rates were not read in Connect while the mount was still unconnected;
                      // Try logs a failure here without ending the connection.
                      Try("Rates", [this](AlpacaClient&) { ReadRates(); });
                    });
  }
  SetTimer(getCurrentPollingPeriod());
  return true;
}

// The card's speeds of each axis (the cards', once the mount is
// connected), and their labels on the slew rate switches.
void VorkiiTelescope::ReadRates() {
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<std::pair<double, double>> ranges;
    // Each axis's ranges come from axisrates; the three slowest distinct maxima become that axis's
    // rates, index 0 the slowest.
    for (const json& r : client_->get("axisrates", {{"Axis", std::to_string(axis)}}))
      ranges.emplace_back(r.value("Minimum", 0.0), r.value("Maximum", 0.0));
    slewRates_[axis] = SlewRatesDegPerS(ranges, 3);
  }
  // The labels come from axis 0 only; a switch with no rate at its index keeps the label given in
  // initProperties.
  for (std::size_t i = 0; i < 3; ++i)
    if (i < slewRates_[0].size())
      snprintf(SlewRateS[i].label, MAXINDILABEL, "%s", SlewRateLabel(slewRates_[0][i]).c_str());
  // The property is deleted and defined again so that clients receive the new labels.
  if (isConnected()) {
    deleteProperty(SlewRateSP.name);
    defineProperty(&SlewRateSP);
  }
}

// The mount's connection ended elsewhere, or never came: the device shows
// disconnected. The teardown runs from a timer, outside whatever called.
void VorkiiTelescope::ConnectionEnded(const std::string& why) {
  LOG_ERROR(why.c_str());
  // A timer with delay 0 runs the teardown later on the event loop, so that a worker is not
  // destroyed from inside its own deliver callback.
  IEAddTimer(
      0,
      [](void* p) {
        auto* self = static_cast<VorkiiTelescope*>(p);
        // If the device was disconnected in the meantime, nothing is left to tear down.
        if (!self->isConnected()) return;
        self->Disconnect();
        self->setConnected(false, IPS_ALERT);
        self->updateProperties();
      },
      this);
}

bool VorkiiTelescope::Disconnect() {
  if (pulseTimer_ >= 0) IERmTimer(pulseTimer_);
  pulseTimer_ = -1;
  // Pulses still running are dropped without GuideComplete.
  pulses_ = {};
  worker_.reset();
  reader_.reset();
  // Cleared here because the reader's Done, which would clear it, may never run once the reader is
  // destroyed.
  readInFlight_ = false;
  client_.reset();
  // The mount of a running service stays connected for its other clients;
  // the simulated one ends with its vorkii, which saves its position.
  privateService_.reset();
  mountConnected_ = connecting_ = false;
  return true;
}

// The service is read on a thread of its own (a position reading holds the
// controller's wire for a few exchanges), and the properties updated from
// it on the event loop, which stays free for clients' requests and the
// ends of pulses meanwhile.
struct VorkiiTelescope::Reading {
  json question;  // null when it could not be read
  // Stays false when only the question was asked during the connection, or when the job failed
  // before the connected flag was read.
  bool stateRead = false;
  bool connected = false;
  json state;  // DeviceState's values by name
  int trackingRate = -1;
  bool flip = false;
};

bool VorkiiTelescope::ReadScopeStatus() {
  if (!reader_) return false;
  // A position reading takes the wire for a few exchanges: none while a
  // pulse is about to end, so that its end is seen when it comes.
  const auto soon = Clock::now() + kPulseQuietBefore;
  for (const AxisPulse& p : pulses_)
    if (p.running && p.end < soon) return true;
  // At most one reading is in flight; a poll that finds one still pending skips and reports
  // success.
  if (readInFlight_) return true;
  readInFlight_ = true;
  auto reading = std::make_shared<Reading>();
  // While the mount is connecting only the question is read, because the connection may be waiting
  // for the operator's answer.
  const bool stateToo = !connecting_;
  reader_->submit(
      [reading, stateToo](AlpacaClient& c) {
        try {
          // The question is read first, and a ServiceError leaves it null, so a question still
          // shows when the state cannot be read.
          const AlpacaClient::Reply reply = c.request("GET", "/question");
          const json question = json::parse(reply.body, nullptr, false);
          if (reply.status == 200 && question.is_object()) reading->question = question;
        } catch (const ServiceError&) {
          // The state's reading says what is wrong.
        }
        if (!stateToo) return;
        reading->connected = c.get("connected").get<bool>();
        reading->stateRead = true;
        if (!reading->connected) return;
        // devicestate answers a list of Name/Value items, which are collected by name for Apply.
        for (const json& item : c.get("devicestate")) reading->state[item.value("Name", "")] = item.value("Value", json());
        reading->trackingRate = c.get("trackingrate").get<int>();
        // The FlipOnNextSlew action with empty Parameters reads the flag; its Value is compared
        // with the string "true".
        reading->flip = c.put("action", {{"Action", "FlipOnNextSlew"}, {"Parameters", ""}}) == "true";
      },
      [this, reading](const std::string& error) {
        readInFlight_ = false;
        Apply(*reading, error);
      });
  return true;
}

void VorkiiTelescope::Apply(const Reading& reading, const std::string& error) {
  // The question is shown even when reading the state failed.
  if (!reading.question.is_null()) ShowQuestion(reading.question);
  if (!error.empty()) {
    LOGF_WARN("Reading the mount: %s", error.c_str());
    // A failed reading marks the coordinates alert but keeps the connection; only a successful
    // reading that says disconnected ends it.
    EqNP.s = IPS_ALERT;
    IDSetNumber(&EqNP, nullptr);
    return;
  }
  // A reading taken during the mount's connection carries no state and is not applied.
  if (connecting_ || !reading.stateRead) return;
  if (!reading.connected) {
    return ConnectionEnded("The mount was disconnected (by another client, or its link was lost).");
  }
  const json& state = reading.state;
  const bool atPark = state.value("AtPark", false), slewing = state.value("Slewing", false);
  const bool tracking = state.value("Tracking", false);
  // Precedence: at park, leaving park, a park in progress, a slew (including a goto whose request
  // has not yet returned), then tracking or idle.
  if (atPark) {
    if (TrackState != SCOPE_PARKED) SetParked(true);
  } else if (TrackState == SCOPE_PARKED) {
    SetParked(false);
  } else if (TrackState == SCOPE_PARKING) {
    // Until AtPark: the sequence has pauses between its moves.
  } else if (slewing || gotoPending_) {
    TrackState = SCOPE_SLEWING;
  } else {
    TrackState = tracking ? SCOPE_TRACKING : SCOPE_IDLE;
  }
  // Any Alpaca side other than 0 or 1 maps to INDI's −1.
  setPierSide(static_cast<TelescopePierSide>(IndiPierSideOfAlpaca(state.value("SideOfPier", -1))));
  const int mode = TrackModeOfDriveRate(reading.trackingRate);
  // A rate missing from the table leaves the switch alone, and the switch is sent only when it
  // changes.
  if (mode >= 0 && IUFindOnSwitchIndex(&TrackModeSP) != mode) {
    IUResetSwitch(&TrackModeSP);
    TrackModeS[mode].s = ISS_ON;
    IDSetSwitch(&TrackModeSP, nullptr);
  }
  if ((FlipS[0].s == ISS_ON) != reading.flip) {
    FlipS[0].s = reading.flip ? ISS_ON : ISS_OFF;
    FlipS[1].s = reading.flip ? ISS_OFF : ISS_ON;
    IDSetSwitch(&FlipSP, nullptr);
  }
  NewRaDec(state.value("RightAscension", 0.0), state.value("Declination", 0.0));
}

void VorkiiTelescope::ShowQuestion(const json& question) {
  // A kind of "none", or a question without kind, removes the properties; a non-empty
  // questionKind_ means they are defined.
  const std::string kind = question.value("kind", "none");
  if (kind == "none") {
    if (!questionKind_.empty()) {
      deleteProperty(QuestionTP.name);
      deleteProperty(AnswerSP.name);
    }
    questionKind_.clear();
    return;
  }
  const std::string countdown = std::to_string(question.value("secondsLeft", 0));
  // A new kind defines both properties again with new texts and labels; the same kind updates only
  // the countdown, and only when it changed.
  if (kind != questionKind_) {
    if (!questionKind_.empty()) {
      deleteProperty(QuestionTP.name);
      deleteProperty(AnswerSP.name);
    }
    questionKind_ = kind;
    IUSaveText(&QuestionT[0], question.value("title", "").c_str());
    IUSaveText(&QuestionT[1], question.value("message", "").c_str());
    IUSaveText(&QuestionT[2], countdown.c_str());
    const json choices = question.value("choices", json::array());
    // selected indexes choices; an index out of range leaves the automatic answer empty. With
    // choices ["East", "West"] and selected 1, it shows "West".
    const int selected = question.value("selected", 0);
    IUSaveText(&QuestionT[3], selected >= 0 && selected < static_cast<int>(choices.size())
                                  ? choices[static_cast<std::size_t>(selected)].get<std::string>().c_str()
                                  : "");
    // Only the first two choices get switches; a missing choice gets an empty label.
    for (int i = 0; i < 2; ++i) {
      const std::string label = i < static_cast<int>(choices.size()) ? choices[i].get<std::string>() : "";
      snprintf(AnswerS[i].label, MAXINDILABEL, "%s", label.c_str());
      AnswerS[i].s = ISS_OFF;
    }
    AnswerSP.s = IPS_IDLE;
    defineProperty(&QuestionTP);
    defineProperty(&AnswerSP);
    LOGF_WARN("Question: %s %s (answer in VORKII_ANSWER; automatic in %s s)", QuestionT[0].text, QuestionT[1].text,
              countdown.c_str());
  } else if (countdown != QuestionT[2].text) {
    IUSaveText(&QuestionT[2], countdown.c_str());
    IDSetText(&QuestionTP, nullptr);
  }
}

bool VorkiiTelescope::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
  if (dev && !strcmp(dev, getDeviceName()) && (!strcmp(name, GuideNSNP.name) || !strcmp(name, GuideWENP.name))) {
    processGuiderProperties(name, values, names, n);
    return true;
  }
  return INDI::Telescope::ISNewNumber(dev, name, values, names, n);
}

bool VorkiiTelescope::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
  if (dev && !strcmp(dev, getDeviceName()) && !strcmp(name, ServiceTP.name)) {
    IUUpdateText(&ServiceTP, texts, names, n);
    ServiceTP.s = IPS_OK;
    IDSetText(&ServiceTP, isConnected() ? "Used at the next connection" : nullptr);
    saveConfig(true, ServiceTP.name);
    return true;
  }
  return INDI::Telescope::ISNewText(dev, name, texts, names, n);
}

bool VorkiiTelescope::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
  if (dev && !strcmp(dev, getDeviceName())) {
    if (!strcmp(name, AnswerSP.name)) {
      // An answer is refused while no question is shown.
      if (questionKind_.empty()) return false;
      IUUpdateSwitch(&AnswerSP, states, names, n);
      const int choice = IUFindOnSwitchIndex(&AnswerSP);
      if (choice < 0) return false;
      bool ok = Try("Answer", [&](AlpacaClient& c) {
        // The body carries the kind being shown and the chosen index.
        const auto reply =
            c.request("PUT", "/question", EncodeForm({{"kind", questionKind_}, {"choice", std::to_string(choice)}}));
        // A reply other than 200 raises the error member of its JSON body, or the raw body when it
        // has none, as the message.
        if (reply.status != 200)
          throw std::runtime_error(json::parse(reply.body, nullptr, false).value("error", reply.body));
      });
      AnswerSP.s = ok ? IPS_OK : IPS_ALERT;
      IDSetSwitch(&AnswerSP, nullptr);
      return ok;
    }
    if (!strcmp(name, FlipSP.name)) {
      IUUpdateSwitch(&FlipSP, states, names, n);
      // The switch changes here before the service is called; a later reading sets it back from
      // the service's flag when the two differ.
      const bool flip = FlipS[0].s == ISS_ON;
      const bool ok = Try("Flip at the next slew", [&](AlpacaClient& c) {
        c.put("action", {{"Action", "FlipOnNextSlew"}, {"Parameters", flip ? "true" : "false"}});
      });
      FlipSP.s = ok ? IPS_OK : IPS_ALERT;
      IDSetSwitch(&FlipSP, nullptr);
      return ok;
    }
    if (!strcmp(name, SetParkSP.name)) {
      const bool ok = SetCurrentPark();
      // The switch is reset after use, so it works as a button.
      IUResetSwitch(&SetParkSP);
      SetParkSP.s = ok ? IPS_OK : IPS_ALERT;
      IDSetSwitch(&SetParkSP, nullptr);
      return ok;
    }
  }
  return INDI::Telescope::ISNewSwitch(dev, name, states, names, n);
}

bool VorkiiTelescope::Goto(double ra, double dec) {
  if (!worker_) return false;
  // gotoPending_ keeps the state at SLEWING until the async slew request returns, even if a
  // reading in between says the mount is not slewing.
  gotoPending_ = true;
  TrackState = SCOPE_SLEWING;
  LOGF_INFO("Slewing to RA %.6f h, Dec %.6f°", ra, dec);
  worker_->submit(
      [ra, dec](AlpacaClient& c) {
        c.put("slewtocoordinatesasync", {{"RightAscension", Number(ra)}, {"Declination", Number(dec)}});
      },
      [this](const std::string& error) {
        gotoPending_ = false;
        if (error.empty()) return;
        LOGF_ERROR("Slew: %s", error.c_str());
        // A refused slew restores RememberTrackState and marks the coordinates alert.
        TrackState = RememberTrackState;
        EqNP.s = IPS_ALERT;
        IDSetNumber(&EqNP, nullptr);
      });
  return true;
}

bool VorkiiTelescope::Sync(double ra, double dec) {
  return Try("Sync", [&](AlpacaClient& c) {
    c.put("synctocoordinates", {{"RightAscension", Number(ra)}, {"Declination", Number(dec)}});
    LOGF_INFO("Synced on RA %.6f h, Dec %.6f°", ra, dec);
  });
}

bool VorkiiTelescope::Abort() {
  return Try("Abort", [](AlpacaClient& c) {
    c.put("abortslew");
  });
}

double VorkiiTelescope::SlewRate(int axis) const {
  const auto& rates = slewRates_[axis];
  // Gives 0 when the chosen index has no rate on this axis, so the move request then carries a
  // rate of 0.
  return slewRateIndex_ < static_cast<int>(rates.size()) ? rates[static_cast<std::size_t>(slewRateIndex_)] : 0;
}

bool VorkiiTelescope::MoveNS(INDI_DIR_NS dir, TelescopeMotionCommand command) {
  const double rate = SlewRate(1);
  // MOTION_STOP sends rate 0, and north is positive on axis 1: centering at 0.5 °/s south sends
  // Rate −0.5.
  const int sign = command == MOTION_STOP ? 0 : (dir == DIRECTION_NORTH ? 1 : -1);
  return Try("Motion north/south", [&](AlpacaClient& c) {
    c.put("moveaxis", {{"Axis", "1"}, {"Rate", Number(sign * rate)}});
  });
}

bool VorkiiTelescope::MoveWE(INDI_DIR_WE dir, TelescopeMotionCommand command) {
  const double rate = SlewRate(0);
  const int sign = command == MOTION_STOP ? 0 : (dir == DIRECTION_WEST ? -1 : 1);  // a positive rate turns east
  return Try("Motion west/east", [&](AlpacaClient& c) {
    c.put("moveaxis", {{"Axis", "0"}, {"Rate", Number(sign * rate)}});
  });
}

bool VorkiiTelescope::Park() {
  if (!worker_) return false;
  // The state stays PARKING until a reading shows AtPark (see Apply), so a successful park needs
  // nothing in its Done.
  TrackState = SCOPE_PARKING;
  LOG_INFO("Parking...");
  worker_->submit([](AlpacaClient& c) { c.put("park"); },
                  [this](const std::string& error) {
                    if (error.empty()) return;
                    LOGF_ERROR("Park: %s", error.c_str());
                    TrackState = SCOPE_IDLE;
                    ParkSP.s = IPS_ALERT;
                    IDSetSwitch(&ParkSP, nullptr);
                  });
  return true;
}

bool VorkiiTelescope::UnPark() {
  const bool ok = Try("Unpark", [](AlpacaClient& c) { c.put("unpark"); });
  // On success the parked state is cleared at once, without waiting for the next reading.
  if (ok) SetParked(false);
  return ok;
}

bool VorkiiTelescope::SetCurrentPark() {
  return Try("Park position", [this](AlpacaClient& c) {
    c.put("setpark");
    LOG_INFO("The park position is now the present one (for every client).");
  });
}

bool VorkiiTelescope::SetDefaultPark() {
  LOG_WARN("The park position is kept by the driver: set it on the hand pad, or take the present position.");
  return false;
}

bool VorkiiTelescope::SetTrackMode(uint8_t mode) {
  // mode indexes TrackModes() and the entry's Alpaca rate is sent, so index 1 (Solar) sends
  // TrackingRate 2.
  if (mode >= TrackModes().size()) return false;
  return Try("Track mode", [mode](AlpacaClient& c) {
    c.put("trackingrate", {{"TrackingRate", std::to_string(TrackModes()[mode].driveRate)}});
  });
}

bool VorkiiTelescope::SetTrackEnabled(bool enabled) {
  return Try("Tracking", [enabled](AlpacaClient& c) { c.put("tracking", {{"Tracking", enabled ? "true" : "false"}}); });
}

bool VorkiiTelescope::SetSlewRate(int index) {
  // The index is checked against axis 0's rates; axis 1 may have fewer, which SlewRate turns into
  // 0.
  if (index < 0 || index >= static_cast<int>(slewRates_[0].size())) return false;
  slewRateIndex_ = index;
  return true;
}

bool VorkiiTelescope::updateTime(ln_date* utc, double utcOffset) {
  (void)utcOffset;
  char text[64];
  // Only the UTC time is sent, in ISO 8601 with three decimals of seconds; the offset is ignored.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%06.3fZ", utc->years, utc->months, utc->days, utc->hours,
                utc->minutes, utc->seconds);
  return Try("Time", [&](AlpacaClient& c) {
    c.put("utcdate", {{"UTCDate", text}});
    LOGF_INFO("Time %s received; the driver keeps this computer's clock.", text);
  });
}

bool VorkiiTelescope::updateLocation(double latitude, double longitude, double elevation) {
  return Try("Site", [&](AlpacaClient& c) {
    c.put("sitelatitude", {{"SiteLatitude", Number(latitude)}});
    // INDI's 0..360 longitude is sent as −180..180, so 350 is sent as −10; the puts run in order
    // and stop at the first that fails.
    c.put("sitelongitude", {{"SiteLongitude", Number(SiteLongitudeOfIndi(longitude))}});
    c.put("siteelevation", {{"SiteElevation", Number(elevation)}});
  });
}

bool VorkiiTelescope::saveConfigItems(FILE* fp) {
  INDI::Telescope::saveConfigItems(fp);
  IUSaveConfigText(fp, &ServiceTP);
  return true;
}

IPState VorkiiTelescope::GuideNorth(uint32_t ms) { return Pulse(kGuideNorth, ms); }
IPState VorkiiTelescope::GuideSouth(uint32_t ms) { return Pulse(kGuideSouth, ms); }
IPState VorkiiTelescope::GuideEast(uint32_t ms) { return Pulse(kGuideEast, ms); }
IPState VorkiiTelescope::GuideWest(uint32_t ms) { return Pulse(kGuideWest, ms); }

IPState VorkiiTelescope::Pulse(int direction, uint32_t ms) {
  // North and south pulses use axis 1, east and west axis 0; each axis tracks a single pulse, so a
  // new pulse on an axis replaces the previous one's end.
  const int axis = direction == kGuideNorth || direction == kGuideSouth ? 1 : 0;
  const bool ok = Try("Guide pulse", [&](AlpacaClient& c) {
    c.put("pulseguide", {{"Direction", std::to_string(direction)}, {"Duration", std::to_string(ms)}});
  });
  if (!ok) return IPS_ALERT;
  // The pulse's end is counted from when the put returned.
  pulses_[axis] = {true, Clock::now() + std::chrono::milliseconds(ms)};
  WatchPulses();
  return IPS_BUSY;
}

void VorkiiTelescope::WatchPulsesThunk(void* self) {
  auto* me = static_cast<VorkiiTelescope*>(self);
  // The timer has fired, so its id is cleared before WatchPulses decides whether to set another.
  me->pulseTimer_ = -1;
  me->WatchPulses();
}

// A pulse is complete once the service says no pulse runs; while the other
// axis's longer pulse runs, once its own time is up.
void VorkiiTelescope::WatchPulses() {
  if (pulseTimer_ >= 0) IERmTimer(pulseTimer_);
  pulseTimer_ = -1;
  if (!client_) return;
  auto now = Clock::now();
  Clock::time_point first = Clock::time_point::max();
  for (const AxisPulse& p : pulses_)
    if (p.running) first = std::min(first, p.end);
  if (first == Clock::time_point::max()) return;
  // Far from the nearest end, the next look is timed for 15 ms before it; a 500 ms pulse is polled
  // from about 485 ms on.
  if (first - now > kPulseWatchLead) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first - now - kPulseWatchLead);
    pulseTimer_ = IEAddTimer(static_cast<int>(wait.count()), WatchPulsesThunk, this);
    return;
  }
  bool guiding = true;
  try {
    // One query serves both axes: it tells only whether any pulse is running. A failed query
    // counts as no pulse, so the guider is not left waiting.
    guiding = client_->get("ispulseguiding").get<bool>();
  } catch (const std::exception& e) {
    LOGF_WARN("Watching the guide pulse: %s", e.what());
    guiding = false;
  }
  now = Clock::now();
  const bool both = pulses_[0].running && pulses_[1].running;
  for (int axis = 0; axis < 2; ++axis) {
    AxisPulse& p = pulses_[axis];
    const AxisPulse& other = pulses_[1 - axis];
    // A pulse the service does not end within 2 s of its time is reported
    // ended, with a warning, so that a guider never waits for ever.
    const bool late = now > p.end + std::chrono::seconds(2);
    if (!p.running) continue;
    // Example: with RA at 200 ms and Dec at 800 ms, RA completes by its own time at 200 ms, since
    // the service's flag stays set for Dec, and Dec completes when the service reports that no
    // pulse runs.
    if (!guiding || (both && now >= p.end && other.end > p.end) || late) {
      if (late && guiding) LOG_WARN("A guide pulse did not end on time.");
      p.running = false;
      GuideComplete(axis == 0 ? AXIS_RA : AXIS_DE);
    }
  }
  // While a pulse remains, the next poll is 1 ms away, so its end is seen soon after it comes.
  if (pulses_[0].running || pulses_[1].running) pulseTimer_ = IEAddTimer(1, WatchPulsesThunk, this);
}

}  // namespace vorkii::indi
