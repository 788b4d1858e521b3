// The sd-bus functions the UDisks2 client calls, looked up in libsystemd at run time: a process that never
// needs the system bus never maps the library.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

struct SdBusLibrary {
  decltype(&sd_bus_open_system) openSystem = nullptr;
  decltype(&sd_bus_set_allow_interactive_authorization) setAllowInteractiveAuthorization = nullptr;
  decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
  decltype(&sd_bus_message_new_method_call) newMethodCall = nullptr;
  decltype(&sd_bus_message_append) append = nullptr;
  decltype(&sd_bus_call) call = nullptr;
  decltype(&sd_bus_message_read) read = nullptr;
  decltype(&sd_bus_message_enter_container) enterContainer = nullptr;
  decltype(&sd_bus_message_exit_container) exitContainer = nullptr;
  decltype(&sd_bus_message_unref) unref = nullptr;
  decltype(&sd_bus_error_free) errorFree = nullptr;
};

// Loads libsystemd on first use and keeps it; nullptr with `error` when it or one of the functions is missing.
const SdBusLibrary* LoadSdBus(std::string& error);
