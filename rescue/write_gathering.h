// WriteGathering: the rescue's writes (clusters of the copy, single sectors of trimming, scraping and
// retries) gathered into runs of adjacent bytes, so that the working file takes one write per run, not one
// per cluster or sector: each write of the host waits for the one before it to reach the medium.
//
// Every run lives in one block of memory, allocated once: runs that grow forward are stacked from its
// start, runs that grow backward (trimming reads an area's trailing edge from its end back) from its end.
// Gathering then never allocates, never moves a run's bytes as it grows, and touches the same pages over
// and over; runs of their own storage grew by copying, and storage allocated afresh was faulted in again
// page by page (a sixth of a rescue's processor time on scattered bad sectors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/huge_page_memory.h"

class WriteGathering {
 public:
  // Full() once `limit` bytes are gathered; the gathering is then written and cleared before more come.
  explicit WriteGathering(std::size_t limit) : m_limit(limit) {}

  // The `n` bytes at `pos`: onto the end of the last run when they continue it, onto its front when they
  // end where it begins, otherwise a run of their own. A rescue writes each byte once, so runs never
  // overlap. False, with nothing added, when the gathering is full, when `n` is `limit` or more (such
  // bytes go to the file at once), or when no memory could be had.
  bool Add(std::uint64_t pos, const std::uint8_t* bytes, std::size_t n);

  // Where Add(pos, ..., n) would put its bytes when they continue the last run forward or begin a run
  // (a read may land there, and Add then copies nothing), or nullptr: when they would grow the last run
  // backward, when Add would refuse them, when the place is not aligned to `align`, or when no memory
  // could be had.
  std::uint8_t* Place(std::uint64_t pos, std::size_t n, std::size_t align);

  struct Run {
    std::uint64_t pos = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
  };
  // The runs, in the order they were begun; valid until the next Add or Clear.
  std::vector<Run> Runs() const;
  std::size_t Bytes() const { return m_bytes; }
  bool Empty() const { return m_runs.empty(); }
  bool Full() const { return m_bytes >= m_limit; }
  // Forgets the runs; the memory is kept for the next ones.
  void Clear();
  // Forgets the runs and gives the memory back (the next Add or Place takes it again).
  void Release();

 private:
  struct Placed {
    std::uint64_t pos = 0;
    std::size_t offset = 0;  // where its bytes begin in the block
    std::size_t size = 0;
    bool fromEnd = false;    // stacked from the block's end: grows backward
  };
  enum class Join { Forward, Backward, NewRun };
  Join JoinOf(std::uint64_t pos, std::size_t n) const;
  bool Allocate();

  const std::size_t m_limit;
  std::unique_ptr<std::uint8_t, huge_pages::BlockFree> m_block;  // 2 * limit bytes: all a gathering can hold
  std::size_t m_low = 0;   // the forward runs end here
  std::size_t m_high = 0;  // the backward runs begin here
  std::size_t m_bytes = 0;
  std::vector<Placed> m_runs;
};
