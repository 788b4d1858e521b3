// What the restore dialog asks of the restore side: the image's facts, the cards it may write, a restore of
// the image onto the cards the user ticked, its progress, a stop, and each card's verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint64_t kSizeNotKnown = ~std::uint64_t{0};

struct RestoreImageFacts {
  std::string path;
  std::string form;                     // "raw", "zstd", "pieces", "xz", "gzip", "bzip2", "zip"
  std::uint64_t bytes = kSizeNotKnown;  // the image's size where it is known before reading it
  std::string sha256;                   // what its report or checksum file promises; empty when none does
  std::string promisedBy;               // the file that promises it
};

// Why a card cannot be chosen.
enum class CardRefusal { None, Mounted, SystemDisk, TooSmall, HoldsImage };

struct RestoreCard {
  std::string device;  // the whole disk's node (/dev/loop0, /dev/mmcblk0), or a simulated card's name
  std::string model;
  std::uint64_t sizeBytes = 0;
  bool removable = false;
  CardRefusal refusal = CardRefusal::None;
};

enum class CardPhase { Checking, Writing, Flushing, Verifying, Rewriting, Done };

struct CardProgress {
  CardPhase phase = CardPhase::Checking;
  std::uint64_t done = 0;    // bytes of the phase done
  std::uint64_t total = 0;   // bytes of the phase; 0 when not known
  double phaseSeconds = 0;   // since the phase began
};

enum class CardOutcome { Verified, NotVerified, WriteFailed, VerifyFailed, OtherFailure, Vanished, Stopped };

struct CardResult {
  CardOutcome outcome = CardOutcome::OtherFailure;
  std::uint64_t failedAt = 0;        // WriteFailed: the first byte of the write that failed
  std::uint64_t failedBytes = 0;     // WriteFailed: the length of that write
  std::uint64_t differingBytes = 0;  // VerifyFailed: bytes that still differ after a second write
  std::uint64_t differingAt = 0;     // VerifyFailed: the first of them
  std::string reason;                // what failed, in the system's words
  bool touched = false;              // the card was written: what it held is gone
};

struct RestoreStatus {
  bool running = false;
  std::vector<CardProgress> cards;  // in the order the cards were given to Start
  std::vector<CardResult> results;  // once it has ended
  std::string imageProblem;         // the image could not be read to its end, or is not what was promised
};

class RestoreService {
 public:
  virtual ~RestoreService() = default;
  // Reads what the image is and what lies beside it; false with the reason in `why`.
  virtual bool OpenImage(const std::string& path, RestoreImageFacts& facts, std::string& why) = 0;
  // The whole disks there are now (removable ones only unless `all`), with the reason each cannot be chosen
  // for the image opened last.
  virtual std::vector<RestoreCard> ListCards(bool all) = 0;
  // The lines a user reads before writing `device`: model, serial, size, its partitions and their labels.
  virtual std::string CardSummary(const std::string& device) = 0;
  // Starts writing the image opened last to `devices` (each checked again, and the same device as listed);
  // false with the reason in `why` when nothing was started.
  virtual bool Start(const std::vector<std::string>& devices, bool verify, std::string& why) = 0;
  virtual RestoreStatus Poll() = 0;
  // Asks the restore to stop after the current block.
  virtual void Stop() = 0;
};
