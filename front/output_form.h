// The form of the images a run writes, from the command line: holes, compression, pieces.
#pragma once

#include "front/cli_options.h"
#include "output/output_form.h"

// For this machine's stores the folder's file system is asked for its limits (FAT's 4 GiB files, no holes);
// a simulated device's folders are taken to have none.
OutputForm MakeOutputForm(const CliOptions& options);
