// What the output layer learns from the backend: real paths, whether an image path is its own source,
// and what the host knows of a source (model, serial, size).
#pragma once

#include "output/output_options.h"
#include "storage/storage_services.h"

// Fills `options.userPath`, `options.sameFile` and `options.describe` for the backend `services` (the
// simulated device or the host); leaves them empty for any other services.
void AddBackendHooks(StorageServices& services, OutputOptions& options);
