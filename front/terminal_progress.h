// The progress line on a terminal: bar, percentage, bytes written, rate and time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What a copy that reads only part of its range (the used blocks) has read of the source since the line's
// clock started, and what it has still to read.
struct ReadAccount {
  std::uint64_t read = 0;
  std::uint64_t toRead = 0;
};

// Where a copy reads only part of its range: its account, given the range's bytes as the progress control
// tells them (0: not known yet; then only `read` counts); nullopt when it cannot tell.
using ReadAccountSource = std::function<std::optional<ReadAccount>(std::uint64_t rangeBytes)>;

// The seconds left of a copy `fraction` done after `elapsed` seconds: in proportion to the fraction, or,
// with `account`, the bytes still to read at the rate the bytes read so far took (zeros handed on for free
// blocks take no time). Negative when it cannot be told.
double SecondsLeft(double fraction, double elapsedSeconds, const std::optional<ReadAccount>& account);

// One line of progress, `width` characters of bar, from the progress control's fraction and the bytes
// written so far in `elapsed` seconds; the time left as SecondsLeft tells it. Pure, for tests.
std::string ProgressLine(double fraction, std::uint64_t bytes, double elapsedSeconds, int width = 30,
                         const std::optional<ReadAccount>& account = std::nullopt);

// What the progress line shows when the dialog's progress control stands at `pos` of [min, max] and
// `bytes` are written, the last `lastWrite` of them in the block the control does not count yet (it
// moves to the sectors copied before that block). The fraction is that of the bytes written, so that
// percentage and byte count agree: from the bytes per step of the control once it has moved; before
// that, the bytes it counts (none).
struct ProgressFigures {
  double fraction = 0;
  std::uint64_t bytes = 0;
  std::uint64_t rangeBytes = 0;  // the whole range's bytes by the bytes per step; 0 before the control moved
};
ProgressFigures WrittenProgress(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite);

class TerminalProgress {
 public:
  explicit TerminalProgress(bool enabled, ReadAccountSource account = {})
      : m_enabled(enabled), m_account(std::move(account)) {}
  void Update(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite = 0);
  void Finish();

 private:
  bool m_enabled;
  ReadAccountSource m_account;
  std::uint64_t m_readAtStart = 0;  // the source's bytes read when the clock started
  bool m_started = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};
