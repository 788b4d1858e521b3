// Whether this build's host can run a rescue (--rescue).
#pragma once

#include <string>

// Empty where --rescue works; otherwise the message that refuses it.
std::string RescueUnsupported();
