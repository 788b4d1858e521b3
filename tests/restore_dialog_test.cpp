// The restore dialog driven as a user drives it, against simulated cards: the image chosen, cards
// ticked, the confirmation answered, the verdicts read; refusals, the list following the cards plugged
// in and pulled out, and a stop in the middle of a write.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "front/restore_service_sim.h"
#include "output/sha256.h"
#include "res/restore_resource.h"
#include "restore_window/restore_app.h"
#include "tests/session.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

SimCard Card(const std::string& device, std::uint64_t size = 8 * kMiB) {
  SimCard c;
  c.device = device;
  c.model = "Sim Card " + device.substr(device.size() - 1);
  c.serial = "SN-" + device.substr(device.size() - 3);
  c.sizeBytes = size;
  c.partitions = {{device + "1", 4 * kMiB, "vfat", "HOLIDAYS"}};
  return c;
}

// An image of random bytes in a folder of its own; with `checksum`, its SHA-256 in IMAGE.sha256.
std::string WriteImage(const TempDir& dir, std::uint64_t size, bool checksum = false) {
  std::string bytes(size, '\0');
  std::mt19937 random(7);
  for (char& b : bytes) b = static_cast<char>(random());
  const std::string path = dir / "card.img";
  std::ofstream(path, std::ios::binary) << bytes;
  if (checksum) {
    std::ofstream(path + ".sha256", std::ios::binary) << Sha256Hex(bytes) << "  card.img\n";
  }
  return path;
}

// Writes to a card wait at a gate once `open` writes have passed, until the test opens it: a restore that
// is still running when the user acts.
class Gate {
 public:
  void Hold(int writesBefore) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_left = writesBefore;
    m_held = true;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_left > 0) {
      --m_left;
      return;
    }
    m_changed.wait(lock, [this] { return !m_held; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_left = 0;
  bool m_held = false;
};

class GatedService : public SimRestoreService {
 public:
  explicit GatedService(std::vector<SimCard> cards) : SimRestoreService(std::move(cards)) {
    BeforeEachWrite([this](std::uint64_t) { gate.Pass(); });
  }
  ~GatedService() override {
    gate.Open();
    Join();
  }
  Gate gate;
};

class RestoreWindow {
 public:
  explicit RestoreWindow(SimRestoreService& service) : m_service(service) {}

  void Run(const std::function<void(HeadlessUser&)>& script) {
    ui.SetScript([&](HeadlessUser& user) { script(user); });
    CRestoreApp app;
    app.SetService(&m_service);
    app.SetInitialImage(initialImage);
    app.SetStopRequest(&stop);
    AfxWinMain(app, ui, u"vorsk");
    exitCode = app.ExitCode();
    signal = app.StoppedBySignal();
    endReport = app.EndReport();
  }

  std::string Text(int id) const { return ui.Control(id)->text.ToUtf8(); }
  bool Visible(int id) const { return ui.Control(id)->visible; }
  bool Enabled(int id) const { return ui.Control(id)->enabled; }
  int Check(int id) const { return ui.Control(id)->check; }
  // The rows as the user reads them: "+" ticked, "-" disabled, " " may be ticked; hidden rows left out.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int row = 0; row < kRestoreRows; ++row) {
      const int id = IDC_RS_CARD0 + row;
      if (!Visible(id)) continue;
      rows.push_back(std::string(Check(id) ? "+" : !Enabled(id) ? "-" : " ") + Text(id));
    }
    return rows;
  }
  // Lets time pass until the restore has ended (the button reads Close again), at most 30 seconds.
  void WaitForEnd(HeadlessUser& user) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Text(IDCANCEL) == "Cancel" && std::chrono::steady_clock::now() < limit) {
      ASSERT_TRUE(user.Tick()) << user.Refusal();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Text(IDCANCEL), "Close") << "the restore did not end";
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const RecordedBox& b : ui.Boxes()) texts.push_back(b.text.ToUtf8());
    return texts;
  }

  HeadlessBackend ui;
  std::string initialImage;
  std::atomic<int> stop{0};  // what Ctrl-C and SIGTERM set
  int exitCode = -1;
  int signal = 0;
  std::string endReport;

 private:
  SimRestoreService& m_service;
};

std::vector<std::uint8_t> Bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// The card's first `n` bytes.
std::vector<std::uint8_t> Head(const SimTarget& card, std::size_t n) {
  std::vector<std::uint8_t> bytes = card.Bytes();
  bytes.resize(n);
  return bytes;
}

}  // namespace

// The whole way: choose the image, tick a card, Write, confirm, wait, read the verdict; the card holds
// the image and, past it, what it held before.
TEST(RestoreDialog, ChooseTickWriteConfirmVerdict) {
  TempDir dir;
  const std::string image = WriteImage(dir, 3 * kMiB + 4096, true);
  SimRestoreService service({Card("/dev/simb"), Card("/dev/simc")});
  RestoreWindow w(service);
  w.ui.ChooseNext(CString::FromUtf8(image));
  w.ui.AnswerNext(IDOK);
  w.Run([&](HeadlessUser& user) {
    EXPECT_EQ(w.Text(IDC_RS_IMAGE_PATH), "No image chosen");
    EXPECT_FALSE(w.Enabled(IDC_RS_WRITE));
    ASSERT_TRUE(user.Click(IDC_RS_CHOOSE));
    EXPECT_EQ(w.Text(IDC_RS_IMAGE_PATH), image);
    EXPECT_EQ(w.Text(IDC_RS_IMAGE_FACTS).substr(0, 30), "3.1 MB (3149824 bytes), raw\nSH");
    EXPECT_NE(w.Text(IDC_RS_IMAGE_FACTS).find("SHA-256 promised by " + image + ".sha256"), std::string::npos);
    // Nothing is chosen for the user.
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{" /dev/simb   Sim Card b   8.4 MB", " /dev/simc   Sim Card c   8.4 MB"}));
    EXPECT_FALSE(w.Enabled(IDC_RS_WRITE));
    EXPECT_EQ(w.Check(IDC_RS_VERIFY), BST_CHECKED);
    ASSERT_TRUE(user.Click(IDC_RS_CARD0 + 1));
    EXPECT_TRUE(w.Enabled(IDC_RS_WRITE));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    EXPECT_EQ(w.Text(IDCANCEL), "Cancel");
    EXPECT_FALSE(w.Enabled(IDC_RS_CHOOSE));
    // While writing, the rows are the cards being written.
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"+/dev/simc   Sim Card c   8.4 MB"}));
    EXPECT_TRUE(w.Visible(IDC_RS_BAR0));
    EXPECT_FALSE(w.Visible(IDC_RS_BAR0 + 1));
    ASSERT_NO_FATAL_FAILURE(w.WaitForEnd(user));
    // Back to the list, the verdict under its card.
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{" /dev/simb   Sim Card b   8.4 MB", " /dev/simc   Sim Card c   8.4 MB"}));
    EXPECT_FALSE(w.Visible(IDC_RS_STATE0));
    EXPECT_EQ(w.Text(IDC_RS_STATE0 + 1), "Restored and verified");
  });
  ASSERT_EQ(w.ui.Boxes().size(), 2u);
  const RecordedBox& confirm = w.ui.Boxes()[0];
  EXPECT_EQ(confirm.yes.ToUtf8(), "Write");
  EXPECT_EQ(confirm.no.ToUtf8(), "Cancel");
  for (const char* shown : {"/dev/simc: Sim Card c, serial SN-imc, 8.4 MB (8388608 bytes)", "\"HOLIDAYS\"", "is lost"})
    EXPECT_NE(confirm.text.ToUtf8().find(shown), std::string::npos) << shown << " in " << confirm.text.ToUtf8();
  EXPECT_EQ(confirm.text.ToUtf8().find("/dev/simb"), std::string::npos) << "only the ticked card is named";
  EXPECT_EQ(w.BoxTexts()[1], "/dev/simc: Restored and verified");
  EXPECT_EQ(w.exitCode, 0);
  const std::vector<std::uint8_t> card = service.Medium("/dev/simc")->Bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(card.begin(), card.begin() + (3 * kMiB + 4096)), Bytes(ReadFileBytes(image)));
  EXPECT_EQ(card.back(), 0xA5);
  EXPECT_EQ(service.Medium("/dev/simb")->Writes(), 0) << "the card not ticked is not touched";
}

// The confirmation's default is Cancel: a user who only presses Return (no answer given) writes nothing.
TEST(RestoreDialog, ConfirmationDefaultsToCancelAndWritesNothing) {
  TempDir dir;
  const std::string image = WriteImage(dir, 2 * kMiB);
  SimRestoreService service({Card("/dev/simb")});
  RestoreWindow w(service);
  w.initialImage = image;
  w.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    EXPECT_EQ(w.Text(IDCANCEL), "Close");
    EXPECT_TRUE(w.Enabled(IDC_RS_WRITE));
    EXPECT_FALSE(user.Tick() && w.Text(IDCANCEL) == "Cancel");
  });
  ASSERT_EQ(w.ui.Boxes().size(), 1u);
  EXPECT_EQ(w.ui.Boxes()[0].no.ToUtf8(), "Cancel");
  EXPECT_EQ(service.Medium("/dev/simb")->Writes(), 0);
  EXPECT_EQ(w.exitCode, 0);
}

// Each reason a card cannot be chosen shows on its row, which cannot be ticked; fixed disks show only
// with "Show all disks".
TEST(RestoreDialog, RefusedCardsShowWhyAndCannotBeTicked) {
  TempDir dir;
  const std::string image = WriteImage(dir, 4 * kMiB);
  SimCard mounted = Card("/dev/simb"), small = Card("/dev/simc", 2 * kMiB), system = Card("/dev/sima", 64 * kMiB),
          holder = Card("/dev/simd"), fixed = Card("/dev/sime");
  mounted.mounted = true;
  system.systemDisk = true;
  system.removable = false;
  holder.holdsImage = true;
  fixed.removable = false;
  SimRestoreService service({mounted, small, system, holder, fixed});
  RestoreWindow w(service);
  w.initialImage = image;
  w.Run([&](HeadlessUser& user) {
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"-/dev/simb   Sim Card b   8.4 MB   (mounted)",
                                                  "-/dev/simc   Sim Card c   2.1 MB   (too small)",
                                                  "-/dev/simd   Sim Card d   8.4 MB   (holds the image)"}));
    EXPECT_FALSE(user.Click(IDC_RS_CARD0));
    EXPECT_EQ(user.Refusal(), "the control is disabled");
    ASSERT_TRUE(user.Click(IDC_RS_SHOW_ALL));
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"-/dev/simb   Sim Card b   8.4 MB   (mounted)",
                                                  "-/dev/simc   Sim Card c   2.1 MB   (too small)",
                                                  "-/dev/sima   Sim Card a   67.1 MB   (system disk)",
                                                  "-/dev/simd   Sim Card d   8.4 MB   (holds the image)",
                                                  " /dev/sime   Sim Card e   8.4 MB"}));
    EXPECT_FALSE(w.Enabled(IDC_RS_WRITE));
  });
  EXPECT_TRUE(w.ui.Boxes().empty());
}

// The list follows the cards: polled once a second, a card plugged in appears unticked, a ticked card
// pulled out leaves the list and its tick; with no card left the list says so.
TEST(RestoreDialog, ListFollowsCardsPluggedInAndPulledOut) {
  TempDir dir;
  SimRestoreService service({Card("/dev/simb")});
  RestoreWindow w(service);
  w.initialImage = WriteImage(dir, kMiB);
  w.Run([&](HeadlessUser& user) {
    EXPECT_EQ(w.ui.TimerMs(), 1000u);
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    service.Plug(Card("/dev/simc"));
    ASSERT_TRUE(user.Tick());
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{"+/dev/simb   Sim Card b   8.4 MB", " /dev/simc   Sim Card c   8.4 MB"}));
    service.Pull("/dev/simb");
    ASSERT_TRUE(user.Tick());
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{" /dev/simc   Sim Card c   8.4 MB"}));
    EXPECT_FALSE(w.Enabled(IDC_RS_WRITE));
    service.Pull("/dev/simc");
    ASSERT_TRUE(user.Tick());
    EXPECT_TRUE(w.Rows().empty());
    EXPECT_TRUE(w.Visible(IDC_RS_NO_CARDS));
    service.Plug(Card("/dev/simb"));
    ASSERT_TRUE(user.Tick());
    EXPECT_FALSE(w.Visible(IDC_RS_NO_CARDS));
    EXPECT_EQ(w.Rows(), (std::vector<std::string>{" /dev/simb   Sim Card b   8.4 MB"}));
  });
}

// A card pulled out and another put in under the same name between the listing and Write is not written.
TEST(RestoreDialog, CardReplacedSinceTheListingIsRefused) {
  TempDir dir;
  SimRestoreService service({Card("/dev/simb")});
  RestoreWindow w(service);
  w.initialImage = WriteImage(dir, kMiB);
  w.ui.AnswerNext(IDOK);
  w.ui.SetOnQuestion([&](const RecordedBox&) { service.Plug(Card("/dev/simb")); });
  w.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    EXPECT_EQ(w.Text(IDCANCEL), "Close");
  });
  ASSERT_EQ(w.ui.Boxes().size(), 2u);
  EXPECT_EQ(w.BoxTexts()[1], "Nothing was written: /dev/simb is no longer the device that was listed");
  EXPECT_EQ(service.Medium("/dev/simb")->Writes(), 0);
}

// Close during a write asks once; Continue goes on, Stop ends it after the current block and says what
// the card holds; the dialog stays open with the verdict on the row.
TEST(RestoreDialog, CloseDuringWriteAsksThenStopsAndSaysPartlyWritten) {
  TempDir dir;
  const std::string image = WriteImage(dir, 12 * kMiB);
  GatedService service({Card("/dev/simb", 16 * kMiB), Card("/dev/simc", 16 * kMiB)});
  service.gate.Hold(12);
  RestoreWindow w(service);
  w.initialImage = image;
  w.ui.AnswerNext(IDOK);      // Write
  w.ui.AnswerNext(IDCANCEL);  // Continue
  w.ui.AnswerNext(IDOK);      // Stop
  w.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    ASSERT_TRUE(user.Click(IDC_RS_CARD0 + 1));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    ASSERT_TRUE(user.Tick());
    EXPECT_EQ(w.Text(IDCANCEL), "Cancel");
    ASSERT_TRUE(user.Close());
    EXPECT_EQ(w.ui.Boxes().size(), 2u);
    EXPECT_EQ(w.Text(IDCANCEL), "Cancel") << "Continue goes on";
    ASSERT_TRUE(user.Close());
    EXPECT_EQ(w.ui.Boxes().size(), 3u);
    EXPECT_EQ(w.Text(IDC_RS_STATE0), "stopping after the current block");
    ASSERT_TRUE(user.Close());
    EXPECT_EQ(w.ui.Boxes().size(), 3u) << "a stop is asked for once";
    service.gate.Open();
    ASSERT_NO_FATAL_FAILURE(w.WaitForEnd(user));
    EXPECT_EQ(w.Text(IDC_RS_STATE0), "Stopped: partly written: not usable");
    EXPECT_TRUE(w.ui.IsOpen());
  });
  ASSERT_EQ(w.ui.Boxes().size(), 4u);
  EXPECT_EQ(w.ui.Boxes()[1].yes.ToUtf8(), "Stop");
  EXPECT_EQ(w.ui.Boxes()[1].no.ToUtf8(), "Continue");
  EXPECT_EQ(w.BoxTexts()[3], "/dev/simb: Stopped: partly written: not usable\n/dev/simc: Stopped: partly written: not usable");
  EXPECT_EQ(w.exitCode, 1);
  EXPECT_NE(Head(*service.Medium("/dev/simb"), 12 * kMiB), Bytes(ReadFileBytes(image)));
}

// Ctrl-C or SIGTERM during a write stops it after the current block without a question, and the dialog
// closes without an end box, leaving the verdicts ("partly written: not usable") for the front end to
// report; while nothing is written it closes at once.
TEST(RestoreDialog, SignalStopsTheWriteAfterTheBlockAndCloses) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    TempDir dir;
    const std::string image = WriteImage(dir, 12 * kMiB);
    GatedService service({Card("/dev/simb", 16 * kMiB)});
    service.gate.Hold(12);
    RestoreWindow w(service);
    w.initialImage = image;
    w.ui.AnswerNext(IDOK);  // Write
    w.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Click(IDC_RS_CARD0));
      ASSERT_TRUE(user.Click(IDC_RS_WRITE));
      ASSERT_TRUE(user.Tick());
      w.stop.store(sig);
      ASSERT_TRUE(user.Tick());
      EXPECT_EQ(w.Text(IDC_RS_STATE0), "stopping after the current block");
      service.gate.Open();
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (w.ui.IsOpen() && std::chrono::steady_clock::now() < limit) {
        if (!user.Tick()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_FALSE(w.ui.IsOpen()) << "the dialog did not close after the stop";
    });
    EXPECT_EQ(w.ui.Boxes().size(), 1u) << "only the confirmation: no question, no end box";
    EXPECT_EQ(w.signal, sig);
    EXPECT_EQ(w.exitCode, 1);
    EXPECT_EQ(w.endReport, "/dev/simb: Stopped: partly written: not usable");
    EXPECT_NE(Head(*service.Medium("/dev/simb"), 12 * kMiB), Bytes(ReadFileBytes(image)));
  }
  // Idle: the dialog closes at the next tick, nothing asked, nothing written.
  TempDir dir;
  SimRestoreService service({Card("/dev/simb")});
  RestoreWindow w(service);
  w.initialImage = WriteImage(dir, kMiB);
  w.Run([&](HeadlessUser& user) {
    w.stop.store(SIGTERM);
    ASSERT_TRUE(user.Tick());
    EXPECT_FALSE(w.ui.IsOpen());
  });
  EXPECT_TRUE(w.ui.Boxes().empty());
  EXPECT_EQ(w.signal, SIGTERM);
  EXPECT_EQ(service.Medium("/dev/simb")->Writes(), 0);
  // While the confirmation is up (the timer waits for the box) and then answered Write: nothing starts.
  RestoreWindow asked(service);
  asked.initialImage = w.initialImage;
  asked.ui.AnswerNext(IDOK);
  asked.ui.SetOnQuestion([&](const RecordedBox&) { asked.stop.store(SIGINT); });
  asked.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
    EXPECT_FALSE(asked.ui.IsOpen());
  });
  EXPECT_EQ(asked.signal, SIGINT);
  EXPECT_EQ(asked.ui.Boxes().size(), 1u);
  EXPECT_EQ(service.Medium("/dev/simb")->Writes(), 0);
}

// Each way a card fails, in the end box's words; a card that fails does not stop the other.
TEST(RestoreDialog, VerdictsSayWhatFailedAndWhere) {
  struct Case {
    const char* name;
    SimTargetFaults faults;
    bool verify;
    const char* verdict;
  };
  const Case cases[] = {
      {"write fails", {.failFrom = 3 * kMiB, .failTo = 3 * kMiB + 512}, true,
       "Write failed at bytes 1048576 to 4194303 (partly written: not usable)"},
      {"writes dropped", {.dropFrom = 2 * kMiB + 4096, .dropTo = 2 * kMiB + 8192}, true,
       "Verify found 4096 bytes different at byte 2101248 (not usable)"},
      {"card vanishes", {.vanishAfter = 15}, true, "The card vanished (partly written: not usable)"},
      {"no verify", {}, false, "Restored, not verified: the card was not read back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SimCard bad = Card("/dev/simb");
    bad.faults = c.faults;
    SimRestoreService service({bad, Card("/dev/simc")});
    RestoreWindow w(service);
    w.initialImage = WriteImage(dir, 4 * kMiB);
    w.ui.AnswerNext(IDOK);
    w.Run([&](HeadlessUser& user) {
      ASSERT_TRUE(user.Click(IDC_RS_CARD0));
      ASSERT_TRUE(user.Click(IDC_RS_CARD0 + 1));
      if (!c.verify) {
        ASSERT_TRUE(user.Click(IDC_RS_VERIFY));
      }
      ASSERT_TRUE(user.Click(IDC_RS_WRITE));
      ASSERT_NO_FATAL_FAILURE(w.WaitForEnd(user));
      EXPECT_EQ(w.Text(IDC_RS_STATE0), c.verdict);
    });
    ASSERT_EQ(w.ui.Boxes().size(), 2u);
    EXPECT_EQ(w.BoxTexts()[1], std::string("/dev/simb: ") + c.verdict + "\n/dev/simc: " +
                                   (c.verify ? "Restored and verified" : "Restored, not verified: the card was not read back"));
    EXPECT_EQ(w.exitCode, c.verify ? 1 : 0);
  }
}

// An image that cannot be used says why and changes nothing; a file chooser cancelled changes nothing.
TEST(RestoreDialog, ImageThatCannotBeReadSaysWhy) {
  TempDir dir;
  SimRestoreService service({Card("/dev/simb")});
  RestoreWindow w(service);
  w.ui.ChooseNext(CString::FromUtf8(dir / "missing.img"));
  w.ui.ChooseNext(CString());
  w.Run([&](HeadlessUser& user) {
    ASSERT_TRUE(user.Click(IDC_RS_CHOOSE));
    ASSERT_TRUE(user.Click(IDC_RS_CHOOSE));
    EXPECT_EQ(w.Text(IDC_RS_IMAGE_PATH), "No image chosen");
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    EXPECT_FALSE(w.Enabled(IDC_RS_WRITE));
  });
  ASSERT_EQ(w.ui.Boxes().size(), 1u);
  EXPECT_EQ(w.BoxTexts()[0].rfind("Cannot use " + (dir / "missing.img") + ": ", 0), 0u) << w.BoxTexts()[0];
}

// More disks than rows: the list has pages, which go round; a tick stays with its card across them, and more cards than
// rows cannot be written at once.
TEST(RestoreDialog, ManyDisksArePagedAndTicksFollowTheirCards) {
  TempDir dir;
  std::vector<SimCard> cards;
  for (char c = 'b'; c <= 'i'; ++c) cards.push_back(Card(std::string("/dev/sim") + c, 2 * kMiB));
  SimRestoreService service(cards);
  RestoreWindow w(service);
  w.initialImage = WriteImage(dir, kMiB);
  w.Run([&](HeadlessUser& user) {
    EXPECT_EQ(w.Rows().size(), 6u);
    ASSERT_TRUE(user.Click(IDC_RS_CARD0));
    ASSERT_TRUE(user.Click(IDC_RS_PREVIOUS));
    const std::vector<std::string> last = {" /dev/simh   Sim Card h   2.1 MB", " /dev/simi   Sim Card i   2.1 MB"};
    EXPECT_EQ(w.Rows(), last);
    ASSERT_TRUE(user.Click(IDC_RS_NEXT));
    EXPECT_EQ(w.Rows().front(), "+/dev/simb   Sim Card b   2.1 MB");
    ASSERT_TRUE(user.Click(IDC_RS_NEXT));
    EXPECT_EQ(w.Rows(), last);
    ASSERT_TRUE(user.Click(IDC_RS_CARD0 + 1));
    ASSERT_TRUE(user.Click(IDC_RS_NEXT));
    EXPECT_EQ(w.Rows().front(), "+/dev/simb   Sim Card b   2.1 MB");
    for (int row = 1; row < kRestoreRows; ++row) ASSERT_TRUE(user.Click(IDC_RS_CARD0 + row));
    ASSERT_TRUE(user.Click(IDC_RS_WRITE));
  });
  ASSERT_EQ(w.ui.Boxes().size(), 1u);
  EXPECT_EQ(w.BoxTexts()[0], "At most 6 cards are written at once: untick some.");
}
