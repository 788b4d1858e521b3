// A block's planned parts written to a target and read back from it: zero runs become the device's zeroing,
// a part that ends inside a sector keeps the rest of that sector as the device holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_plan.h"
#include "restore/restore_target.h"

// Writes the parts of `plan` (Write and Clear; Clear parts must already be zeros in `bytes`) that lie in the
// block whose bytes `bytes` start at image offset `base`. False with the failed byte range in `where`.
bool WriteParts(RestoreTarget& target, const std::vector<PlanRange>& plan, std::uint64_t base, const std::uint8_t* bytes,
                RestoreTarget::Failure& error, ByteRange& where);

// Reads from the target the bytes the Write and Clear parts of `plan` cover, into `into` at their offsets
// less `base` (`into` holds the block and is aligned to 4096 bytes). False with the failed byte range in `where`.
bool ReadParts(RestoreTarget& target, const std::vector<PlanRange>& plan, std::uint64_t base, std::uint8_t* into,
               RestoreTarget::Failure& error, ByteRange& where);
