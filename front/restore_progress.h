// Restore progress on a terminal: a line per target through checking, writing, flushing and verifying.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "restore/restore_engine.h"

// One target's line: name, phase, percentage, bytes, rate and time left where they are known. Pure.
std::string RestoreProgressLine(const std::string& name, const TargetProgress& p, double phaseSeconds);

class RestoreProgress {
 public:
  // On a terminal the lines are redrawn in place; elsewhere each phase is said once.
  RestoreProgress(std::ostream& out, std::vector<std::string> names, bool terminal);
  void Update(std::size_t target, const TargetProgress& p);
  void Finish();

 private:
  void Draw();
  std::ostream& m_out;
  std::vector<std::string> m_names;
  bool m_terminal;
  bool m_drawn = false;
  std::vector<TargetProgress> m_state;
  std::vector<std::chrono::steady_clock::time_point> m_phaseStart;
  std::chrono::steady_clock::time_point m_lastDraw;
};
