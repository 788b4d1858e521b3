// The UDisks2 client without the daemons: each failure's one line names the missing or refusing party and
// the way forward; block objects are named as the daemon names them; with no system bus the client says so
// at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/udisks/udisks_failure.h"
#include "platform/linux/udisks/udisks_open.h"

namespace {

// Every row pairs a failure, made of a step, a negated errno, a D-Bus error name and a message
// (either may be empty), with the whole expected sentence. The same errno can give different
// texts: -EACCES gives three texts depending on the UDisks2 error name. -EBADR means an unknown
// device only when it comes with UnknownObject at Lookup; with UnknownMethod at Open, and no
// message, the error name itself goes in the parentheses.
TEST(UdisksFailure, EachFailureSaysWhichPartyAndHowToProceed) {
  // Every expected text ends with this advice, so each row also checks that the shared tail is
  // appended after the party-specific part.
  const std::string advice = "join the 'disk' group or run vorsk as root";
  struct Row {
    const char* name;
    UdisksFailure failure;
    std::string text;
  } rows[] = {
      {"no libsystemd", {UdisksStep::Library, 0, "", "libsystemd.so.0: cannot open shared object file"},
       "UDisks2 cannot be asked to open /dev/loop7 without libsystemd (libsystemd.so.0: cannot open shared object file); " + advice},
      {"no bus", {UdisksStep::Bus, -ENOENT, "", ""},
       "no system bus to ask UDisks2 to open /dev/loop7 (No such file or directory); " + advice},
      {"bus refuses the connection", {UdisksStep::Bus, -ECONNREFUSED, "", ""},
       "no system bus to ask UDisks2 to open /dev/loop7 (Connection refused); " + advice},
      {"no daemon", {UdisksStep::Lookup, -EHOSTUNREACH, "org.freedesktop.DBus.Error.ServiceUnknown", "The name is not activatable"},
       "UDisks2 is not running to open /dev/loop7 (The name is not activatable); start the udisks2 service, " + advice},
      {"daemon fails to start", {UdisksStep::Lookup, -EIO, "org.freedesktop.DBus.Error.Spawn.ChildExited", "Process exited"},
       "UDisks2 is not running to open /dev/loop7 (Process exited); start the udisks2 service, " + advice},
      {"no answer", {UdisksStep::Open, -ETIMEDOUT, "", ""}, "UDisks2 did not answer in time to open /dev/loop7; " + advice},
      {"no reply", {UdisksStep::Lookup, -ETIMEDOUT, "org.freedesktop.DBus.Error.NoReply", "timeout"},
       "UDisks2 did not answer in time to open /dev/loop7; " + advice},
      {"no agent", {UdisksStep::Open, -EACCES, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized"},
       "UDisks2 needs an administrator's password to open /dev/loop7, and no polkit authentication agent is running to "
       "ask for it; run vorsk in a desktop session, " + advice},
      {"password dismissed", {UdisksStep::Open, -EACCES, "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed", "Dismissed"},
       "the password request to open /dev/loop7 was dismissed; " + advice},
      {"refused", {UdisksStep::Open, -EACCES, "org.freedesktop.UDisks2.Error.NotAuthorized", "Not authorized"},
       "UDisks2 refused to open /dev/loop7 (not authorized); " + advice},
      {"bus policy refuses", {UdisksStep::Lookup, -EACCES, "org.freedesktop.DBus.Error.AccessDenied", "Rejected"},
       "UDisks2 refused to open /dev/loop7 (not authorized); " + advice},
      {"no such device", {UdisksStep::Lookup, -ENODEV, "", ""}, "UDisks2 does not know /dev/loop7; " + advice},
      {"no such object", {UdisksStep::Lookup, -EBADR, "org.freedesktop.DBus.Error.UnknownObject", "Unknown object"},
       "UDisks2 does not know /dev/loop7; " + advice},
      {"other daemon error", {UdisksStep::Open, -EIO, "org.freedesktop.UDisks2.Error.Failed", "Error opening /dev/loop7: Busy"},
       "UDisks2 could not open /dev/loop7 (Error opening /dev/loop7: Busy); " + advice},
      {"unknown method on open is no unknown device", {UdisksStep::Open, -EBADR, "org.freedesktop.DBus.Error.UnknownMethod", ""},
       "UDisks2 could not open /dev/loop7 (org.freedesktop.DBus.Error.UnknownMethod); " + advice},
  };
  for (const Row& row : rows) {
    // Labels any failure inside the loop with the row's name, since all rows share one EXPECT
    // line.
    SCOPED_TRACE(row.name);
    // Every row uses the same device path, so only the failure varies between rows.
    const std::string text = UdisksFailureText("/dev/loop7", row.failure);
    EXPECT_EQ(text, row.text);
    // The text must stay on one line even when the daemon's message is copied into it.
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
  }
}

// Letters and digits are kept, and any other byte becomes '_' and two hex digits: '-' (0x2d) gives
// "dm_2d0" and '.' (0x2e) gives "a_2eb". '_' itself is escaped to "_5f", so an escape can never be
// confused with a literal underscore in the kernel name.
TEST(UdisksFailure, BlockObjectsAreNamedAfterTheKernelNameWithOtherBytesEscaped) {
  struct Row {
    const char* kernel;
    const char* object;
  } rows[] = {
      {"sda", "/org/freedesktop/UDisks2/block_devices/sda"},
      {"nvme0n1", "/org/freedesktop/UDisks2/block_devices/nvme0n1"},
      {"dm-0", "/org/freedesktop/UDisks2/block_devices/dm_2d0"},
      {"md_127", "/org/freedesktop/UDisks2/block_devices/md_5f127"},
      {"a.b", "/org/freedesktop/UDisks2/block_devices/a_2eb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kernel);
    EXPECT_EQ(UdisksBlockObject(row.kernel), row.object);
  }
}

// The client reads the bus's address from the environment, as every D-Bus client does.
class NoSystemBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value, and whether there was one, are kept so TearDown can put the environment back
    // exactly as it was.
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (old) m_old = old;
    m_had = old != nullptr;
    // A socket path under a directory that does not exist makes the connect fail with ENOENT, and
    // the expected text in the test depends on that. The pid keeps the path distinct per process.
    const std::string address = "unix:path=/nonexistent/vorsk-" + std::to_string(::getpid()) + "/system_bus_socket";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    // Restores the saved address, or removes the variable when it was unset before, so later tests
    // see the real bus again.
    if (m_had) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_old.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  std::string m_old;
  bool m_had = false;
};

// With the bus address pointing nowhere, the failure is reported at the Bus step. No descriptor is
// returned (-1), and the reason names the missing bus with the errno's text.
TEST_F(NoSystemBus, TheClientSaysThereIsNoBusAndHandsOutNoDescriptor) {
  const FallbackOpen opened = OpenThroughUdisks("/dev/loop0");
  EXPECT_EQ(opened.fd, -1);
  EXPECT_EQ(opened.reason,
            "no system bus to ask UDisks2 to open /dev/loop0 (No such file or directory); join the 'disk' group or run "
            "vorsk as root");
}

}  // namespace
