// The verify command: compares an image file with the sectors of a store it was copied from.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "storage/storage_services.h"

// Compares the bytes of `imagePath`, read past the page cache, with the store `device` from sector
// `startSector` on, through the same services the dialog uses. Prints what it compared and the first
// differing byte range to `out`. 0: identical; 1: different, shorter than its report says, empty, or a read
// failed; 2: no such store, an image that is no regular file or block device, sectors out of reach.
int VerifyImage(StorageServices& services, const std::string& device, std::uint64_t startSector,
                const std::string& imagePath, std::ostream& out);

// The sector an image of `device` starts at when --start is not given: the first sector its report
// (IMAGE.json) names, else 0. Says on `out` which it is, and when the report names another device.
std::uint64_t VerifyStart(const std::string& imagePath, const std::string& device, std::ostream& out);

// Hashes `imagePath` past the page cache and compares it with the SHA-256 and byte count of its report
// (IMAGE.json). 0: identical; 1: different, a read failed, an image with sectors a rescue left as zeros,
// or the IMAGE.part of a dump that did not finish; 2: no report, no hash in it, no such image.
int VerifyAgainstReport(const std::string& imagePath, std::ostream& out);
