// Why UDisks2 could not open a device for the user, said in one line with the way forward.
#pragma once

#include <string>

enum class UdisksStep {
  Library,  // libsystemd could not be loaded
  Bus,      // no connection to the system bus
  Lookup,   // finding the device's object
  Open,     // asking for the descriptor
};

struct UdisksFailure {
  UdisksStep step = UdisksStep::Open;
  int error = 0;        // a negative errno from sd-bus, 0 when the answer was a D-Bus error
  std::string name;     // the D-Bus error's name, when there is one
  std::string message;  // the D-Bus error's message, or the library's text
};

// "UDisks2 refused to open /dev/sdb (not authorized); join the 'disk' group or run vorsk as root", or the like
// for a missing library, bus, daemon or authentication agent, a device the daemon does not know, or no answer.
std::string UdisksFailureText(const std::string& devicePath, const UdisksFailure& failure);
