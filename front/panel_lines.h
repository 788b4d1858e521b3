// Whether a new panel text only adds lines to the one before, and which.
#pragma once

#include "toolkit/cstring.h"

// True when `after` is `before` with whole lines added at its end; `added` then holds those lines,
// without the line feed that joined them. False for any other change (and for an empty `before`).
bool AppendedLines(const CString& before, const CString& after, CString& added);
