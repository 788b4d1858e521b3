// The seam's error codes for the host's errno values: the one place where the host translates errors.
#pragma once

#include "storage/records.h"

// The ERROR_* code that stands for errno value `error` (ERROR_GEN_FAILURE for one with no closer match).
DWORD ErrorCodeFromErrno(int error);

// The errno value whose text explains `code` when no errno of the failure itself is known; 0 for a code
// no errno stands for.
int ErrnoForErrorCode(DWORD code);
