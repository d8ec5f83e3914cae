// A serial link lost while connected (the USB adapter unplugged): the mount
// is disconnected at once instead of answering from a dead line, and the
// next connection on the same port, once the adapter is back, takes up the
// calibration that held before, since the cards kept counting meanwhile.
#pragma once

#include <string>

namespace vorkii::core {

// Apartment. When the link is known lost while connected: stops the timers,
// closes the port, Connected becomes false, the last good position is
// saved, and the log and the pages say why. Runs before each publication of
// the state, so that Connected never reads true over a dead link. True when
// it disconnected the mount.
bool TakeInLinkLoss();

// Why the mount is not connected, for members that need the controller:
// the lost link, when that is what disconnected it.
std::string NotConnectedMessage();

// For the connection (apartment): the port it connected on; the moves that
// a lost link may have left running stopped before the cards are asked for
// anything (a guide pulse or a hand-pad move whose stop could not be sent
// runs for ever, and a busy card refuses the connection); and, in place of
// a calibration on the saved position, the calibration from before the
// loss when the counters now are ones the axes can have reached since.
// ResumeAfterLinkLoss is true when it took it up (and has read the
// position); false: calibrate as after any disconnection.
void NoteConnectedPort(int port);
void StopMovesLeftByLinkLoss();
bool ResumeAfterLinkLoss();

}  // namespace vorkii::core
