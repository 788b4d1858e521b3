// Where a path of the services ("\Folder\name") lies on this machine, for the files a layer keeps
// beside the image (the rescue map) and reads back.
#pragma once

#include <functional>
#include <string>

#include "storage/storage_services.h"
#include "toolkit/cstring.h"

// A resolver for the backend `services` (the simulated device's folders, or this machine's paths).
// The services must outlive it.
std::function<std::string(const CString&)> RealPaths(StorageServices& services);

// Where a folder of the services ("Storage Card", "media\anna\CARD") lies on this machine; empty when
// not known.
std::function<std::string(const CString& folder)> RealFolders(StorageServices& services);
