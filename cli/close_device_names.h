#pragma once
// Names of the device database that a mistyped /d= probably meant.

#include <string>
#include <vector>

#include "devicedatabase.h"

// Up to three names of devdb close to name (which is not in it), in upper
// case as the chips are marked: those that hold name (any case), shortest
// first, else those a few typing slips away; empty when none is close.
std::vector<std::string> close_device_names(const device_map& devdb, const std::string& name);

// "\nDid you mean MSP430FR2433?" (or "A, B or C?"); empty without a close name.
std::string did_you_mean(const device_map& devdb, const std::string& name);
