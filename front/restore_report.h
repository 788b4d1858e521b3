// The JSON report of a restore (--report FILE): the image and its SHA-256, and each target's identity,
// outcome, times, rate and differing ranges.
#pragma once

#include <string>

#include "front/restore_image.h"
#include "restore/restore_engine.h"

std::string RestoreReportJson(const RestoreImage& image, const RestoreResult& result, const std::string& version);
