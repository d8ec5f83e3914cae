// indi_vorkii_telescope: the mount for INDI clients, run by indiserver. The
// device is this one object; libindi's driver library reads the clients'
// messages on standard input and calls it.
#include <memory>

#include "indi/vorkii_telescope.h"

namespace {
const std::unique_ptr<vorkii::indi::VorkiiTelescope> telescope = std::make_unique<vorkii::indi::VorkiiTelescope>();
}
