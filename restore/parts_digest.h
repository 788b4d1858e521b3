// PartsDigest: what the written parts of a block must read back as, kept per block so that the read-back
// compares with it instead of reading the image a second time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore/restore_plan.h"

// The digest of the Write and Clear parts of `parts`, taken from `bytes` (the block's bytes from image offset
// `base`): "zeros" when they are all zero, else their 128-bit XXH3 (16 bytes). Equal digests mean equal
// bytes, short of a chance of one in 2^128.
std::string PartsDigest(const std::vector<PlanRange>& parts, std::uint64_t base, const std::uint8_t* bytes);
