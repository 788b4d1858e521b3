// The UDisks2 client: find the block device's object, ask it for a read-only descriptor, keep a copy of it.
#include "platform/linux/udisks/udisks_open.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/host_syscalls.h"
#include "platform/linux/udisks/sd_bus_library.h"
#include "platform/linux/udisks/udisks_failure.h"

namespace {

// Every call goes to this destination. The manager object is used only for ResolveDevice.
const char* const kService = "org.freedesktop.UDisks2";
const char* const kManager = "/org/freedesktop/UDisks2/Manager";
// Only this error name makes the client retry with an older daemon's method. Any other error ends
// the attempt.
const char* const kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

// One method call: its request, its reply and its error, released together.
class Call {
 public:
  // `m_result` keeps the first negative result of creating, appending or sending. A failure here
  // makes every later step a no-op.
  Call(const SdBusLibrary& sd, sd_bus* bus, const std::string& object, const char* interface, const char* member)
      : m_sd(sd), m_bus(bus) {
    m_result = sd.newMethodCall(bus, &m_request, kService, object.c_str(), interface, member);
  }
  // Releasing the reply also gives up the descriptor it carries. That is why Descriptor duplicates
  // it before the Call goes out of scope.
  ~Call() {
    if (m_request) m_sd.unref(m_request);
    if (m_reply) m_sd.unref(m_reply);
    m_sd.errorFree(&m_error);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // After a failure the append gets a null message. Appended then ignores the result, so the first
  // error code is what Failure reports.
  sd_bus_message* Request() { return m_result < 0 ? nullptr : m_request; }
  void Appended(int result) {
    if (m_result >= 0 && result < 0) m_result = result;
  }
  // Sends the request and waits at most `usec` for the reply.
  bool Send(std::uint64_t usec) {
    // The call is skipped when creation or an append already failed. In that case the error name
    // stays empty and only the errno reaches the text.
    if (m_result >= 0) m_result = m_sd.call(m_bus, m_request, usec, &m_error, &m_reply);
    return m_result >= 0;
  }
  sd_bus_message* Reply() { return m_reply; }
  bool Is(const char* name) const { return m_error.name && std::string(m_error.name) == name; }
  UdisksFailure Failure(UdisksStep step) const {
    // `error` takes `m_result` whenever it is negative, even when the reply was a D-Bus error with
    // a name.
    return {step, m_result < 0 ? m_result : 0, m_error.name ? m_error.name : "", m_error.message ? m_error.message : ""};
  }

 private:
  const SdBusLibrary& m_sd;
  sd_bus* m_bus;
  sd_bus_message* m_request = nullptr;
  sd_bus_message* m_reply = nullptr;
  sd_bus_error m_error = SD_BUS_ERROR_NULL;
  int m_result = 0;
};

// The Client owns `m_bus`: its destructor flushes and closes the connection.
class Client {
 public:
  Client(const SdBusLibrary& sd, sd_bus* bus, const UdisksTimeouts& timeouts) : m_sd(sd), m_bus(bus), m_timeouts(timeouts) {}
  ~Client() { m_sd.flushCloseUnref(m_bus); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The block device's object: the daemon resolves the path; a daemon too old for that names it by kernel name.
  bool Find(const std::string& device, std::string& object, UdisksFailure& failure) {
    Call call(m_sd, m_bus, kManager, "org.freedesktop.UDisks2.Manager", "ResolveDevice");
    // The signature means two dictionaries. The first holds one entry, "path" as a string set to
    // `device`; the second, the options, is empty (count 0).
    call.Appended(m_sd.append(call.Request(), "a{sv}a{sv}", 1, "path", "s", device.c_str(), 0));
    if (!call.Send(m_timeouts.lookupUsec)) {
      if (!call.Is(kUnknownMethod)) return failure = call.Failure(UdisksStep::Lookup), false;
      // realpath follows symlinks, so a link path becomes its target, such as /dev/sdb. If
      // realpath fails, the path is used as given.
      char* real = Sys().realpath(device.c_str(), nullptr);
      const std::string path = real ? real : device;
      ::free(real);
      // For example, "/dev/sdb1" gives "sdb1". With no '/', npos + 1 wraps to 0 and the whole
      // string is kept.
      object = UdisksBlockObject(path.substr(path.find_last_of('/') + 1));
      return true;
    }
    const char* first = nullptr;
    // The reply is an array of object paths, and the first one is taken. An empty array makes
    // `read` return 0. That is reported as -ENODEV under Lookup, which reads as an unknown device.
    if (m_sd.enterContainer(call.Reply(), 'a', "o") < 0 || m_sd.read(call.Reply(), "o", &first) <= 0 || !first)
      return failure = {UdisksStep::Lookup, -ENODEV, "", ""}, false;
    object = first;
    return true;
  }

  // A read-write descriptor for a restore, opened exclusively and past the cache, through OpenDevice or,
  // on older daemons, OpenForRestore.
  int OpenForWriting(const std::string& object, UdisksFailure& failure) {
    Call open(m_sd, m_bus, object, "org.freedesktop.UDisks2.Block", "OpenDevice");
    // The mode is "rw", and the options dictionary has one entry, "flags", as an int32.
    open.Appended(m_sd.append(open.Request(), "sa{sv}", "rw", 1, "flags", "i", O_EXCL | O_DIRECT | O_CLOEXEC));
    if (open.Send(m_timeouts.openUsec)) return Descriptor(open, failure);
    if (!open.Is(kUnknownMethod)) return failure = open.Failure(UdisksStep::Open), -1;
    Call restore(m_sd, m_bus, object, "org.freedesktop.UDisks2.Block", "OpenForRestore");
    // OpenForRestore takes only an options dictionary, which is sent empty.
    restore.Appended(m_sd.append(restore.Request(), "a{sv}", 0));
    if (restore.Send(m_timeouts.openUsec)) return Descriptor(restore, failure);
    return failure = restore.Failure(UdisksStep::Open), -1;
  }

  bool Unmount(const std::string& object, UdisksFailure& failure) {
    Call call(m_sd, m_bus, object, "org.freedesktop.UDisks2.Filesystem", "Unmount");
    call.Appended(m_sd.append(call.Request(), "a{sv}", 0));
    // The failure is recorded under the Open step, so an unknown object here gets the generic text
    // rather than the unknown-device one.
    if (call.Send(m_timeouts.openUsec)) return true;
    failure = call.Failure(UdisksStep::Open);
    return false;
  }

  // A read-only descriptor of the object's device, through OpenDevice or, on older daemons, OpenForBackup.
  int Open(const std::string& object, UdisksFailure& failure) {
    Call open(m_sd, m_bus, object, "org.freedesktop.UDisks2.Block", "OpenDevice");
    // The mode is "r" and the options dictionary is empty.
    open.Appended(m_sd.append(open.Request(), "sa{sv}", "r", 0));
    if (open.Send(m_timeouts.openUsec)) return Descriptor(open, failure);
    if (!open.Is(kUnknownMethod)) return failure = open.Failure(UdisksStep::Open), -1;
    Call backup(m_sd, m_bus, object, "org.freedesktop.UDisks2.Block", "OpenForBackup");
    backup.Appended(m_sd.append(backup.Request(), "a{sv}", 0));
    if (backup.Send(m_timeouts.openUsec)) return Descriptor(backup, failure);
    return failure = backup.Failure(UdisksStep::Open), -1;
  }

 private:
  // The reply owns the descriptor it carries: keep a copy of our own.
  int Descriptor(Call& call, UdisksFailure& failure) {
    int fd = -1;
    // A reply without a handle, or with a negative one, is reported as -EBADMSG.
    if (m_sd.read(call.Reply(), "h", &fd) < 0 || fd < 0) return failure = {UdisksStep::Open, -EBADMSG, "", ""}, -1;
    // The copy gets the lowest free number of 3 or more, keeping it off the standard streams. It
    // is close-on-exec, like the original.
    const int copy = Sys().fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // errno is read straight after fcntl, before anything can overwrite it.
    if (copy < 0) return failure = {UdisksStep::Open, -errno, "", ""}, -1;
    return copy;
  }

  const SdBusLibrary& m_sd;
  sd_bus* m_bus;
  UdisksTimeouts m_timeouts;
};

}  // namespace

// For example, "dm-0" becomes ".../block_devices/dm_2d0". The `escaped` buffer holds '_', two hex
// digits and the terminating NUL.
std::string UdisksBlockObject(const std::string& kernelName) {
  std::string object = "/org/freedesktop/UDisks2/block_devices/";
  for (const unsigned char c : kernelName) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      object += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "_%02x", c);
      object += escaped;
    }
  }
  return object;
}

FallbackOpen OpenThroughUdisks(const std::string& device, const UdisksTimeouts& timeouts) {
  FallbackOpen result;
  std::string why;
  const SdBusLibrary* sd = LoadSdBus(why);
  // The loader's reason travels in `message`, so Detail shows it.
  if (!sd) return result.reason = UdisksFailureText(device, {UdisksStep::Library, 0, "", why}), result;
  sd_bus* bus = nullptr;
  const int opened = sd->openSystem(&bus);
  if (opened < 0) return result.reason = UdisksFailureText(device, {UdisksStep::Bus, opened, "", ""}), result;
  // The Client is built straight after the bus opens, so every return below closes the bus.
  Client client(*sd, bus, timeouts);
  // On a desktop, polkit's agent may ask the user for a password instead of refusing.
  sd->setAllowInteractiveAuthorization(bus, 1);
  std::string object;
  UdisksFailure failure;
  // Find and Open share `failure`, and Open runs only when Find succeeded.
  if (client.Find(device, object, failure)) result.fd = client.Open(object, failure);
  // A reason is set only when no descriptor came back.
  if (result.fd < 0) result.reason = UdisksFailureText(device, failure);
  return result;
}

namespace {

// Runs `step` with a client connected to the system bus; the failure's text when it could not be had.
template <typename Step>
std::string WithClient(const std::string& device, const UdisksTimeouts& timeouts, Step step) {
  std::string why;
  const SdBusLibrary* sd = LoadSdBus(why);
  if (!sd) return UdisksFailureText(device, {UdisksStep::Library, 0, "", why});
  sd_bus* bus = nullptr;
  const int opened = sd->openSystem(&bus);
  if (opened < 0) return UdisksFailureText(device, {UdisksStep::Bus, opened, "", ""});
  Client client(*sd, bus, timeouts);
  sd->setAllowInteractiveAuthorization(bus, 1);
  std::string object;
  UdisksFailure failure;
  // The step runs only after Find succeeds. A step that returns false must fill `failure`, because
  // that is the text returned.
  if (client.Find(device, object, failure) && step(client, object, failure)) return "";
  return UdisksFailureText(device, failure);
}

}  // namespace

FallbackOpen OpenThroughUdisksForWriting(const std::string& device, const UdisksTimeouts& timeouts) {
  FallbackOpen result;
  // `result.fd` is set inside the step. On success WithClient returns "", so `reason` is empty.
  result.reason = WithClient(device, timeouts, [&](Client& client, const std::string& object, UdisksFailure& failure) {
    result.fd = client.OpenForWriting(object, failure);
    return result.fd >= 0;
  });
  return result;
}

std::string UnmountThroughUdisks(const std::string& device, const UdisksTimeouts& timeouts) {
  return WithClient(device, timeouts, [](Client& client, const std::string& object, UdisksFailure& failure) {
    return client.Unmount(object, failure);
  });
}
