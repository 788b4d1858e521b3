// The phases of a rescue, good data first, in the manner of GNU ddrescue: copy (large reads that skip
// ahead past errors), trim (each failed area read from its edges inward), scrape (the rest of each area
// sector by sector), retry (the sectors still bad). Every step is recorded in a RescueMap, whose status
// line names the phase, the pass and the position, so that a run may stop anywhere and a later run goes
// on where the map says.
#pragma once

#include <cstdint>
#include <functional>

#include "rescue/rescue_map.h"

enum class ReadOutcome {
  Ok,     // every byte was read
  Bad,    // the medium could not read some of it
  Fatal,  // the source is gone or the request was wrong: no point reading on
};

struct PhasePlan {
  std::uint32_t sectorSize = 512;
  std::uint64_t largeRead = 64 << 10;    // copy reads while reads succeed (a cluster: see RescueOptions)
  std::uint64_t clusterRead = 64 << 10;  // copy reads near errors, and the first skip
  std::uint64_t maxSkip = 0;             // the largest skip; 0: 1/16 of the range, 1 GiB at most
  std::uint32_t retries = 1;             // passes over the sectors still bad after scraping
};

struct PhaseIo {
  // Reads the `size` bytes at `pos` (from the range's start) into `into`.
  std::function<ReadOutcome(std::uint64_t pos, std::uint64_t size, std::uint8_t* into)> read;
  // Writes bytes that were read into the image at `pos`; false ends the run.
  std::function<bool(std::uint64_t pos, const std::uint8_t* bytes, std::uint64_t size)> write;
  // Optional: where a read of the `size` bytes at `pos` may land so that `write` finds them where it
  // would copy them (page-aligned memory of that size), or nullptr for the run's own buffer.
  std::function<std::uint8_t*(std::uint64_t pos, std::uint64_t size)> place;
  // Called after every read with the map as it stands (its status line up to date); false stops the run.
  std::function<bool(const RescueMap& map)> step;
};

enum class PhaseEnd {
  Finished,  // every phase ran: the map's status is Finished
  Stopped,   // `step` asked to stop; the map says where to go on
  Failed,    // a read was Fatal or a write failed
};

// Runs the phases over `map` (whose size is the range's) from the phase, pass and position its status
// line names: NonTried copying, NonTrimmed trimming, NonScraped scraping, Bad retrying, and Finished a
// further round of retries over the bad sectors of a map that a run completed. Blocks of a phase before
// that one (a map of another tool) are worked first. Sizes in `plan` are multiples of the sector size,
// as the map's blocks are.
PhaseEnd RunPhases(RescueMap& map, const PhasePlan& plan, const PhaseIo& io);
