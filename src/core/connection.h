// Connecting to the controller and disconnecting.
#pragma once

namespace vorkii::core {

// Connects (loads the settings, finds and checks the controller, reconciles
// the speeds with both parameter blocks, learns the park state and the tube
// orientation, creates the timers, calibrates) or disconnects (stops the
// timers, closes the port, saves the last coordinates). Setting the current
// state again does nothing. A failed connection raises CoreError
// "Erreur d'initialisation de VORKII -> <message>" and leaves the port closed.
void Set_Connected_Core(bool value);
struct MountState;
bool Get_Connected_Core(const MountState& s);
// True while Set_Connected_Core(true) connects (the pages say so). Apartment.
bool ConnectionUnderWay();

// Asks the operator which side of the pier the tube is on (default: the
// stored orientation after Delai_Decision seconds) and stores the answer.
void AskTelescopeOrientation(double latitude);

// Saves where the mount points (the last reading; `fresh`: it was just taken,
// its time is saved too) and whether the RA card tracks, for the next
// connection: at disconnection, and when a slew or park has ended, so that a
// crash loses nothing the next start needs. Failures are logged, not raised.
void SavePosition(bool fresh, bool cardTracks);
// A slew or park has moved the mount: the coordinate timer saves the position
// once the axes are idle.
extern bool PositionSavePending;

// Loads every setting that the connection uses, writing the defaults marked
// as written (raises CoreError for a resolution of 0).
void LoadConnectionSettings();

}  // namespace vorkii::core
