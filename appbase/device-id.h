// The device id that desktop sync publishes: a random identifier made once per home and kept
// in the preferences, followed by "-01". Nothing of the machine (no /etc/machine-id) goes
// into it, so that two homes on one machine are two devices and nothing identifies the
// machine to a peer.
#pragma once

#include <string>

class IUserDefaults;

std::string UniqueDeviceId(IUserDefaults& defaults);
