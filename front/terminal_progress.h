// The progress line on a terminal: bar, percentage, bytes written, rate and time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// One line of progress, `width` characters of bar, from the progress control's fraction and the bytes
// written so far in `elapsed` seconds. Pure, for tests.
std::string ProgressLine(double fraction, std::uint64_t bytes, double elapsedSeconds, int width = 30);

// What the progress line shows when the dialog's progress control stands at `pos` of [min, max] and
// `bytes` are written, the last `lastWrite` of them in the block the control does not count yet (it
// moves to the sectors copied before that block). The fraction is that of the bytes written, so that
// percentage and byte count agree: from the bytes per step of the control once it has moved; before
// that, the bytes it counts (none).
struct ProgressFigures {
  double fraction = 0;
  std::uint64_t bytes = 0;
};
ProgressFigures WrittenProgress(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite);

class TerminalProgress {
 public:
  explicit TerminalProgress(bool enabled) : m_enabled(enabled) {}
  void Update(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite = 0);
  void Finish();

 private:
  bool m_enabled;
  bool m_started = false;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastDraw;
};
