// The map file on disk: read whole, and replaced in one step (written beside it, flushed, renamed), so
// that a map is always either the one before or the one after an update, even after a crash.
#pragma once

#include <string>

// The file's bytes; false with `error` (the system's text) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text, std::string& error);

// Replaces the file at `path` by `text`: PATH.tmp is written and flushed, then renamed over PATH.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& error);
