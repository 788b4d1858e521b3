// What the output layer learns from the backend: real paths, whether an image path is its own source,
// what the host knows of a source (model, serial, size), and the bytes a file takes on its medium.
#pragma once

#include "output/output_options.h"
#include "storage/storage_services.h"

// Fills `options.userPath`, `options.sameFile`, `options.describe` and `options.allocatedBytes` for the
// backend `services` (the simulated device or the host); leaves them empty for any other services.
void AddBackendHooks(StorageServices& services, OutputOptions& options);
