// The capacity check before a long write: a card that claims more than it holds is found in seconds, not
// after hours of writing.
#pragma once

#include <cstdint>
#include <string>

#include "restore/restore_target.h"

// Writes a pattern naming its own offset at each of ProbeOffsets(rangeEnd), flushes, reads them all back, and
// puts back what the device held there (a short card too: it is left as it was). False with the reason in
// `error` (a failed operation), or with `short_` set and the offset whose pattern did not come back in
// `badOffset`. `changed` says whether the device may hold a probe still: an operation failed after the
// first probe was written.
bool ProbeCapacity(RestoreTarget& target, std::uint64_t rangeEnd, RestoreTarget::Failure& error, bool& short_,
                   std::uint64_t& badOffset, bool& changed);
