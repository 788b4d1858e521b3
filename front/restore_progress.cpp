// Drawing a restore's progress, one line per target.
#include "front/restore_progress.h"

#include <cstdio>

namespace {

const char* PhaseName(TargetPhase phase) {
  switch (phase) {
    case TargetPhase::Checking: return "checking";
    case TargetPhase::Writing: return "writing";
    case TargetPhase::Flushing: return "flushing";
    case TargetPhase::Verifying: return "verifying";
    case TargetPhase::Rewriting: return "rewriting";
    case TargetPhase::Done: return "done";
  }
  return "";
}

}  // namespace

// Without a usable total (zero, or fewer bytes than already done) only the megabytes are shown,
// and before any byte only the name and phase. Otherwise the percentage is truncated, not rounded,
// and rate and time left are added once the phase has run over 0.2 s.
std::string RestoreProgressLine(const std::string& name, const TargetProgress& p, double seconds) {
  char text[160];
  const double mb = static_cast<double>(p.done) / 1e6;
  // The first line is overwritten when nothing is done, leaving "name  phase" with no byte count.
  if (p.total == 0 || p.done > p.total) {
    std::snprintf(text, sizeof text, "%s  %-9s %10.1f MB", name.c_str(), PhaseName(p.phase), mb);
    if (p.done == 0) std::snprintf(text, sizeof text, "%s  %s", name.c_str(), PhaseName(p.phase));
    return text;
  }
  const double fraction = static_cast<double>(p.done) / static_cast<double>(p.total);
  const double rate = seconds > 0.2 ? mb / seconds : 0;
  std::snprintf(text, sizeof text, "%s  %-9s %3d%%  %.1f of %.1f MB", name.c_str(), PhaseName(p.phase),
                static_cast<int>(fraction * 100), mb, static_cast<double>(p.total) / 1e6);
  std::string line = text;
  if (rate > 0) {
    // Time left rounds to whole seconds: 500e6 done of 2000e6 after 10 s gives 50.0 MB/s, so 1500
    // MB / 50 + 0.5 = 30 s, shown as "0:30 left".
    const long left = static_cast<long>((static_cast<double>(p.total - p.done) / 1e6) / rate + 0.5);
    std::snprintf(text, sizeof text, "  %.1f MB/s  %ld:%02ld left", rate, left / 60, left % 60);
    line += text;
  }
  return line;
}

RestoreProgress::RestoreProgress(std::ostream& out, std::vector<std::string> names, bool terminal)
    : m_out(out), m_names(std::move(names)), m_terminal(terminal), m_state(m_names.size()),
      m_phaseStart(m_names.size(), std::chrono::steady_clock::now()) {}

// Off a terminal, one line is printed per phase change. On a terminal, all lines are redrawn on a
// phase change, or at most once every 200 ms otherwise. An index beyond the names given at
// construction is ignored.
void RestoreProgress::Update(std::size_t target, const TargetProgress& p) {
  if (target >= m_state.size()) return;
  const auto now = std::chrono::steady_clock::now();
  // Before the first output anything counts as new, so the first update is always shown.
  const bool newPhase = p.phase != m_state[target].phase || !m_drawn;
  if (p.phase != m_state[target].phase) m_phaseStart[target] = now;
  m_state[target] = p;
  if (!m_terminal) {
    // With an empty name the line starts with two spaces, which substr(2) drops.
    if (newPhase) m_out << m_names[target] << ": " << RestoreProgressLine("", p, 0).substr(2) << "\n" << std::flush;
    m_drawn = true;
    return;
  }
  if (!newPhase && now - m_lastDraw < std::chrono::milliseconds(200)) return;
  m_lastDraw = now;
  Draw();
}

// After the first draw the cursor goes back up one line per target, and each line is cleared and
// rewritten. Any other text written to the stream between draws would shift the lines and be
// overwritten.
void RestoreProgress::Draw() {
  const auto now = std::chrono::steady_clock::now();
  if (m_drawn) m_out << "\033[" << m_names.size() << "A";
  for (std::size_t i = 0; i < m_names.size(); ++i) {
    const double seconds = std::chrono::duration<double>(now - m_phaseStart[i]).count();
    m_out << "\r\033[K" << RestoreProgressLine(m_names[i], m_state[i], seconds) << "\n";
  }
  m_out << std::flush;
  m_drawn = true;
}

// A last redraw, so the lines show the final state even if the last update fell inside the 200 ms
// pause.
void RestoreProgress::Finish() {
  if (m_terminal && m_drawn) Draw();
}
