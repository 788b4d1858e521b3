// Loading libsystemd's sd-bus functions with dlopen, once per process.
#include "platform/linux/udisks/sd_bus_library.h"

#include "platform/linux/loaded_library.h"

const SdBusLibrary* LoadSdBus(std::string& error) {
  // Kept for the rest of the run: the descriptors it hands out outlive each call.
  const auto resolve = [](void* handle, SdBusLibrary& sd) {
    return ResolveFunction(handle, "sd_bus_open_system", sd.openSystem) &&
           ResolveFunction(handle, "sd_bus_set_allow_interactive_authorization", sd.setAllowInteractiveAuthorization) &&
           ResolveFunction(handle, "sd_bus_flush_close_unref", sd.flushCloseUnref) &&
           ResolveFunction(handle, "sd_bus_message_new_method_call", sd.newMethodCall) &&
           ResolveFunction(handle, "sd_bus_message_append", sd.append) && ResolveFunction(handle, "sd_bus_call", sd.call) &&
           ResolveFunction(handle, "sd_bus_message_read", sd.read) &&
           ResolveFunction(handle, "sd_bus_message_enter_container", sd.enterContainer) &&
           ResolveFunction(handle, "sd_bus_message_exit_container", sd.exitContainer) &&
           ResolveFunction(handle, "sd_bus_message_unref", sd.unref) && ResolveFunction(handle, "sd_bus_error_free", sd.errorFree);
  };
  return LoadFunctionsOnce<SdBusLibrary>("libsystemd.so.0", "the sd-bus functions", resolve, error);
}
