// The restore dialog's words: a card's row, the image's facts, a card's progress, its verdict, and the
// boxes' texts. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restore_window/restore_service.h"

// "15.9 GB", "512.0 MB", "900 KB".
std::string ShortSizeText(std::uint64_t bytes);
// "mounted", "system disk", "too small", "holds the image"; empty for None.
std::string RefusalWords(CardRefusal refusal);
// "/dev/mmcblk0   SD Card Reader   15.9 GB", with "   (mounted)" when it cannot be chosen.
std::string CardRowText(const RestoreCard& card);
// Size and form on the first line; the promised SHA-256 and who promises it, or that nothing does.
std::string ImageFactsText(const RestoreImageFacts& facts);
// "writing 45 %   12.3 MB/s   1:23 left": the phase, and rate and time left once they are known.
std::string CardProgressText(const CardProgress& progress);
// "Restored and verified", "Write failed at byte N" (or "at bytes N to M" for a larger request),
// "Verify found N bytes different at byte M", ...
std::string VerdictWords(const CardResult& result);
// The confirmation's text: each chosen card's summary (which says that everything on it is lost).
std::string ConfirmationText(const std::vector<std::string>& summaries);
// The end box: a line per card with its verdict, and what was wrong with the image, if anything.
std::string EndText(const std::vector<std::string>& devices, const RestoreStatus& status);
