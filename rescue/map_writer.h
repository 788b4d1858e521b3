// Writing the rescue map through the system-services seam, replaced in one step: written beside its name,
// (brought to stable storage,) then renamed over it, so that after a crash of the program the name holds
// the map before or after an update, never a part of one; after a power cut too when it was durable.
#pragma once

#include <string>

#include "storage/storage_services.h"

// Replaces the file `name` (a path of the services) by `text` through `sys`: NAME.tmp is created, written
// and, when `durable`, flushed, then renamed over NAME (MoveFileEx, replacing, written through when
// `durable`). False with `error` (the failed operation and the system's text) when a step fails; NAME is
// then as it was.
bool ReplaceThrough(StorageServices& sys, const CString& name, const std::string& text, std::string& error,
                    bool durable = true);
