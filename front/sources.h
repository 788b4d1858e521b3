// The system services behind a source option: the demo device, a device file, or this machine.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "front/cli_options.h"
#include "storage/storage_services.h"

// Receives a line the user should read beside the dialog (why a device could not be opened for reading).
using NoticeSink = std::function<void(const std::string& line)>;

// Builds the services for `options`; nullptr with `error` when the source cannot be had
// (a bad device file, a host backend that cannot start). Each distinct notice goes to `notice` once.
std::unique_ptr<StorageServices> MakeServices(const CliOptions& options, std::string& error,
                                              NoticeSink notice = {});
