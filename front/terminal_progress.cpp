// Drawing the progress line on stderr, at most ten times a second.
#include "front/terminal_progress.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Bytes(double b) {
  char buf[32];
  // Below 1e9 the count is shown in MB with one decimal: 5e8 gives "500.0 MB", and 2.5e9 gives
  // "2.50 GB".
  if (b >= 1e9) {
    std::snprintf(buf, sizeof buf, "%.2f GB", b / 1e9);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", b / 1e6);
  }
  return buf;
}

std::string Clock(double seconds) {
  // Rounds to the nearest second: 3725.4 gives "1:02:05".
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

}  // namespace

double SecondsLeft(double fraction, double elapsed, const std::optional<ReadAccount>& account) {
  if (elapsed <= 0) return -1;
  if (account) {
    if (account->toRead == 0) return 0;
    if (account->read == 0) return -1;
    // The rate so far is applied to what remains: 200 MB read in 10 s with 600 MB still to read
    // gives 30 s.
    return elapsed * static_cast<double>(account->toRead) / static_cast<double>(account->read);
  }
  if (fraction <= 0 || fraction >= 1) return -1;
  // At fraction 0.25 after 10 s, 30 s remain.
  return elapsed * (1 - fraction) / fraction;
}

std::string ProgressLine(double fraction, std::uint64_t bytes, double elapsed, int width,
                         const std::optional<ReadAccount>& account) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The bar and the percentage both truncate, so 0.99 fills 29 of 30 cells and shows 99%; 100%
  // appears only at fraction 1.
  const int filled = static_cast<int>(fraction * width);
  std::string line = "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), ' ') + "]";
  char pct[16];
  std::snprintf(pct, sizeof pct, " %3d%% ", static_cast<int>(fraction * 100));
  line += pct + Bytes(static_cast<double>(bytes));
  if (elapsed > 0 && bytes > 0) line += "  " + Bytes(static_cast<double>(bytes) / elapsed) + "/s";
  const double left = SecondsLeft(fraction, elapsed, account);
  if (fraction > 0 && fraction < 1 && left >= 0) line += "  " + Clock(left) + " left";
  return line;
}

ProgressFigures WrittenProgress(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite) {
  const double span = static_cast<double>(max) - min;
  const double steps = static_cast<double>(pos) - min;
  const std::uint64_t counted = bytes >= lastWrite ? bytes - lastWrite : 0;
  // Before the control has moved, the early returns show only the counted bytes, with fraction 0
  // and rangeBytes 0.
  if (span <= 0) return {0, counted};
  if (steps <= 0 || counted == 0) return {0, counted};
  // For example, the range 0..100 at position 10, with 12 MB written of which 2 MB are in the last
  // write: 10 MB per 10 steps gives a 100 MB range and fraction 0.12.
  const double total = static_cast<double>(counted) / steps * span;
  const double fraction = static_cast<double>(bytes) / total;
  return {fraction > 1 ? 1 : fraction, bytes, static_cast<std::uint64_t>(std::max(total, static_cast<double>(bytes)) + 0.5)};
}

void TerminalProgress::Update(int min, int max, int pos, std::uint64_t bytes, std::uint64_t lastWrite) {
  if (!m_enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (!m_started) {
    m_started = true;
    m_start = now;
    // The read count at the start is the baseline that later reads are measured from.
    const std::optional<ReadAccount> before = m_account ? m_account(0) : std::nullopt;
    m_readAtStart = before ? before->read : 0;
    // Setting the last draw one second back lets the first call draw at once.
    m_lastDraw = now - std::chrono::seconds(1);
  }
  if (now - m_lastDraw < std::chrono::milliseconds(100)) return;
  m_lastDraw = now;
  const ProgressFigures shown = WrittenProgress(min, max, pos, bytes, lastWrite);
  const double elapsed = std::chrono::duration<double>(now - m_start).count();
  // A copy that reads only part of its range: the time left is that of the reads still to come, at the
  // rate of those made since the clock started.
  std::optional<ReadAccount> account;
  if (m_account && shown.rangeBytes > 0) account = m_account(shown.rangeBytes);
  // Subtraction is clamped at zero, so only reads made since the clock started count toward the
  // rate.
  if (account) account->read -= std::min(account->read, m_readAtStart);
  // "\r" returns to the start of the line and "\033[K" clears what a longer earlier line left
  // behind.
  std::fprintf(stderr, "\r%s\033[K", ProgressLine(shown.fraction, shown.bytes, elapsed, 30, account).c_str());
  std::fflush(stderr);
}

void TerminalProgress::Finish() {
  if (!m_enabled || !m_started) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  // Resetting this lets the next Update restart the clock and the read baseline.
  m_started = false;
}
