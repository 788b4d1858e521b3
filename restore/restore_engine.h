// The restore engine: reads an image once and writes it to one or more targets, each with its own writers,
// read-back verify and verdict. Usable from the command line and from a window: progress is reported
// through a callback and a stop flag ends it after the current block.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "restore/byte_range.h"
#include "restore/image_source.h"
#include "restore/restore_plan.h"
#include "restore/restore_target.h"

enum class TargetPhase { Checking, Writing, Flushing, Verifying, Rewriting, Done };

struct TargetProgress {
  TargetPhase phase = TargetPhase::Checking;
  std::uint64_t done = 0;   // bytes of the phase done
  std::uint64_t total = 0;  // bytes of the phase; 0 when not known (an image whose size is not known yet)
};

struct RestoreOptions {
  // The image's size where it is known beforehand (its report, its map, its files), else kUnknownSize.
  std::uint64_t imageBytes = kUnknownSize;
  // What the image's report or checksum file promises; empty / kUnknownSize when nothing does.
  std::string expectedSha256;
  std::uint64_t expectedBytes = kUnknownSize;
  const BlockMap* map = nullptr;  // the image's block map; null: every byte is written
  bool zeroUnmapped = false;      // clear the ranges the map declares "don't care" instead of leaving them
  bool verify = true;             // read everything written back from the medium
  // Take the image's SHA-256 (RestoreResult::sha256) even when nothing promises one, for a report or to
  // show it; with expectedSha256 set it is always taken. Without it no byte is hashed beyond the block
  // digests verify needs: the SHA-256 is most of the CPU a restore takes.
  bool hashImage = true;
  // While writing, each target is flushed every `flushEvery` bytes of the queued blocks written (0: only
  // at the end), so that a device that caches writes (a loop device over a file, a card's cache) works off
  // its backlog along the write, not in one long silent pause at the end.
  std::uint64_t flushEvery = std::uint64_t{128} << 20;
  std::uint64_t blockBytes = std::uint64_t{4} << 20;  // a multiple of 1 MiB
  int writersPerTarget = 2;       // writes in flight on each target
  int blocksInFlight = 6;         // blocks read ahead of the slowest target
  const std::atomic<int>* stop = nullptr;  // nonzero: stop after the current block
  // Called from the engine's threads, one call at a time.
  std::function<void(std::size_t target, const TargetProgress&)> progress;
};

enum class TargetOutcome { Verified, NotVerified, Failed, Interrupted };

struct TargetResult {
  std::string name;
  TargetIdentity identity;
  TargetOutcome outcome = TargetOutcome::Failed;
  // With Failed: which part failed ("reading the image", "checking the image", "checking the capacity",
  // "writing the device", "flushing the device", "verifying", "the device vanished") and the reason.
  std::string failedPart;
  std::string text;
  ByteRange failedAt;  // with Failed: the bytes whose write or read-back failed; length 0 where none did
  std::vector<ByteRange> differing;  // ranges that still differed after being written a second time
  std::vector<ByteRange> rewritten;  // ranges that differed once and read back right when written again
  std::uint64_t bytesWritten = 0;
  bool touched = false;  // the device was written (its first MiB cleared at least): what it held is gone
  std::chrono::system_clock::time_point start, end;
};

struct RestoreResult {
  std::uint64_t imageBytes = 0;  // bytes read from the image
  std::string sha256;            // of those bytes; empty when the image could not be read to its end or
                                 // the SHA-256 was not asked for (RestoreOptions::hashImage)
  bool imageMatches = true;      // false: differs from what its report, checksum file or block map promises
  bool mapMatches = true;        // false: a range differs from the SHA-256 its block map gives for it
  std::size_t mapRangesMatched = 0;  // the block map's ranges with a SHA-256, all found as promised (once
                                     // the image was read to its end)
  bool interrupted = false;
  std::vector<TargetResult> targets;
};

RestoreResult RunRestore(const ImageOpener& open, const std::vector<RestoreTarget*>& targets, const RestoreOptions& options);

// True when the target was stopped or failed after it was written to: it holds part of the image (or the
// image without its partition tables) and nothing a system should use.
bool PartlyWritten(const TargetResult& result);

// What the user is told of a target, in words: "Restored and verified", "Write failed at bytes ...", ...
std::string VerdictText(const TargetResult& result);
