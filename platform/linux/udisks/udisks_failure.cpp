// The texts of UDisks2 failures: which party is missing or refused, and what the user can do instead.
#include "platform/linux/udisks/udisks_failure.h"

#include <cerrno>
#include <cstring>

namespace {

// Every failure text ends with this advice, either after "; " or after the hint to start the
// udisks2 service.
const char* const kAdvice = "join the 'disk' group or run vorsk as root";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// sd-bus reports negative errno values, so the sign is dropped before the lookup. The returned
// pointer is used rather than `buffer`, because this form of strerror_r may return a static string
// and leave `buffer` untouched.
std::string ErrnoText(int error) {
  char buffer[256] = {};
  const char* text = ::strerror_r(error < 0 ? -error : error, buffer, sizeof(buffer));
  return text ? text : "";
}

// The daemon's own words, or the library's when the daemon said nothing.
std::string Detail(const UdisksFailure& f) {
  // The text is chosen in this order: the daemon's message, then the error name, then the errno
  // text. For example, a failed bus open carries only `opened`, so it gets the errno text.
  if (!f.message.empty()) return f.message;
  if (!f.name.empty()) return f.name;
  return ErrnoText(f.error);
}

// These error names all mean the daemon could not be reached or started. Only the name is checked,
// so the step that failed does not matter here.
bool DaemonMissing(const std::string& name) {
  return name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         StartsWith(name, "org.freedesktop.DBus.Error.Spawn.") || StartsWith(name, "org.freedesktop.systemd1.");
}

bool NoAnswer(const UdisksFailure& f) {
  return f.error == -ETIMEDOUT || f.name == "org.freedesktop.DBus.Error.NoReply" ||
         f.name == "org.freedesktop.DBus.Error.Timeout" || f.name == "org.freedesktop.DBus.Error.TimedOut";
}

// These error names only mean an unknown device during Lookup. The same names from Open fall
// through to the generic text.
bool UnknownDevice(const UdisksFailure& f) {
  return f.step == UdisksStep::Lookup &&
         (f.error == -ENODEV || f.name == "org.freedesktop.DBus.Error.UnknownObject" ||
          f.name == "org.freedesktop.DBus.Error.UnknownMethod" || f.name == "org.freedesktop.DBus.Error.UnknownInterface");
}

}  // namespace

std::string UdisksFailureText(const std::string& device, const UdisksFailure& f) {
  const std::string advice = std::string("; ") + kAdvice;
  // Library and Bus failures return here. Lookup and Open failures are classified below, where the
  // order of the checks decides which text wins.
  switch (f.step) {
    case UdisksStep::Library:
      return "UDisks2 cannot be asked to open " + device + " without libsystemd (" + Detail(f) + ")" + advice;
    case UdisksStep::Bus:
      return "no system bus to ask UDisks2 to open " + device + " (" + Detail(f) + ")" + advice;
    case UdisksStep::Lookup:
    case UdisksStep::Open:
      break;
  }
  // A missing daemon is checked first, so ServiceUnknown is never reported as a refusal or an
  // unknown device.
  if (DaemonMissing(f.name))
    return "UDisks2 is not running to open " + device + " (" + Detail(f) + "); start the udisks2 service, " + kAdvice;
  if (NoAnswer(f)) return "UDisks2 did not answer in time to open " + device + advice;
  if (f.name == "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain")
    return "UDisks2 needs an administrator's password to open " + device +
           ", and no polkit authentication agent is running to ask for it; run vorsk in a desktop session, " + kAdvice;
  if (f.name == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")
    return "the password request to open " + device + " was dismissed" + advice;
  if (f.name == "org.freedesktop.UDisks2.Error.NotAuthorized" || f.name == "org.freedesktop.DBus.Error.AccessDenied" ||
      f.name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
    return "UDisks2 refused to open " + device + " (not authorized)" + advice;
  // Find's empty answer, {Lookup, -ENODEV, "", ""}, lands here.
  if (UnknownDevice(f)) return "UDisks2 does not know " + device + advice;
  return "UDisks2 could not open " + device + " (" + Detail(f) + ")" + advice;
}
