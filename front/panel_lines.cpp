// Whether a new panel text only adds lines to the one before, and which.
#include "front/panel_lines.h"

bool AppendedLines(const CString& before, const CString& after, CString& added) {
  const std::u16string& b = before.str();
  const std::u16string& a = after.str();
  if (b.empty() || a.size() <= b.size() || a.compare(0, b.size(), b) != 0) return false;
  std::u16string rest = a.substr(b.size());
  if (b.back() != u'\n') {
    // Text that continues the last line is a changed line, not an added one.
    if (rest.front() != u'\n') return false;
    rest.erase(0, 1);
  }
  added = CString(std::move(rest));
  return true;
}
