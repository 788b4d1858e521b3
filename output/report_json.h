// The report's JSON text and its time stamps.
#pragma once

#include <chrono>
#include <string>

#include "output/image_report.h"

// The report as a JSON object (keys documented in README.md), with a final newline.
std::string ReportJson(const ImageReport& report);

// `when` in local time as ISO 8601 with the offset from UTC: "2026-12-12T09:15:02+01:00".
std::string Iso8601(std::chrono::system_clock::time_point when);
