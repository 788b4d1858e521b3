// Loading libsystemd's sd-bus functions with dlopen, once per process.
#include "platform/linux/udisks/sd_bus_library.h"

#include "platform/linux/loaded_library.h"

const SdBusLibrary* LoadSdBus(std::string& error) {
  static std::string loadError;
  static const SdBusLibrary* library = []() -> const SdBusLibrary* {
    // Kept for the rest of the run: the descriptors it hands out outlive each call.
    void* handle = LoadLibraryForRun("libsystemd.so.0", loadError);
    if (!handle) return nullptr;
    static SdBusLibrary sd;
    const bool all = ResolveFunction(handle, "sd_bus_open_system", sd.openSystem) &&
                     ResolveFunction(handle, "sd_bus_set_allow_interactive_authorization", sd.setAllowInteractiveAuthorization) &&
                     ResolveFunction(handle, "sd_bus_flush_close_unref", sd.flushCloseUnref) &&
                     ResolveFunction(handle, "sd_bus_message_new_method_call", sd.newMethodCall) &&
                     ResolveFunction(handle, "sd_bus_message_append", sd.append) && ResolveFunction(handle, "sd_bus_call", sd.call) &&
                     ResolveFunction(handle, "sd_bus_message_read", sd.read) &&
                     ResolveFunction(handle, "sd_bus_message_enter_container", sd.enterContainer) &&
                     ResolveFunction(handle, "sd_bus_message_exit_container", sd.exitContainer) &&
                     ResolveFunction(handle, "sd_bus_message_unref", sd.unref) && ResolveFunction(handle, "sd_bus_error_free", sd.errorFree);
    if (!all) {
      loadError = "libsystemd.so.0 lacks the sd-bus functions";
      return nullptr;
    }
    return &sd;
  }();
  if (!library) error = loadError;
  return library;
}
