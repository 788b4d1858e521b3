// Loading libsystemd's sd-bus functions with dlopen, once per process.
#include "platform/linux/udisks/sd_bus_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

const SdBusLibrary* LoadSdBus(std::string& error) {
  static std::string loadError;
  static const SdBusLibrary* library = []() -> const SdBusLibrary* {
    // Kept for the rest of the run: the descriptors it hands out outlive each call.
    void* handle = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      loadError = why ? why : "libsystemd.so.0 cannot be loaded";
      return nullptr;
    }
    static SdBusLibrary sd;
    const bool all = Resolve(handle, "sd_bus_open_system", sd.openSystem) &&
                     Resolve(handle, "sd_bus_set_allow_interactive_authorization", sd.setAllowInteractiveAuthorization) &&
                     Resolve(handle, "sd_bus_flush_close_unref", sd.flushCloseUnref) &&
                     Resolve(handle, "sd_bus_message_new_method_call", sd.newMethodCall) &&
                     Resolve(handle, "sd_bus_message_append", sd.append) && Resolve(handle, "sd_bus_call", sd.call) &&
                     Resolve(handle, "sd_bus_message_read", sd.read) &&
                     Resolve(handle, "sd_bus_message_enter_container", sd.enterContainer) &&
                     Resolve(handle, "sd_bus_message_exit_container", sd.exitContainer) &&
                     Resolve(handle, "sd_bus_message_unref", sd.unref) && Resolve(handle, "sd_bus_error_free", sd.errorFree);
    if (!all) {
      loadError = "libsystemd.so.0 lacks the sd-bus functions";
      return nullptr;
    }
    return &sd;
  }();
  if (!library) error = loadError;
  return library;
}
