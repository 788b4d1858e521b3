// ArchiveLibrary: libarchive's functions that restore decompresses downloaded images with, loaded with
// dlopen the first time an image needs them. Linked into the program, libarchive and the libraries it
// pulls in (libxml2, ICU, nettle, lz4, bzip2, zlib, acl) were loaded and relocated at every start of
// every command: about 3 ms and a hundred page faults here, of a dump that never decompresses anything.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

struct ArchiveLibrary {
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  decltype(&archive_read_support_filter_all) supportFilterAll = nullptr;
  decltype(&archive_read_support_format_zip) supportFormatZip = nullptr;
  decltype(&archive_read_support_format_raw) supportFormatRaw = nullptr;
  decltype(&archive_read_open_filename) openFilename = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data) readData = nullptr;
  decltype(&archive_filter_count) filterCount = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_entry_filetype) entryFiletype = nullptr;
  decltype(&archive_entry_pathname) entryPathname = nullptr;
  decltype(&archive_entry_size_is_set) entrySizeIsSet = nullptr;
  decltype(&archive_entry_size) entrySize = nullptr;
};

// The library, loaded once per process; nullptr with the reason in `error` when it cannot be loaded or
// lacks one of the functions.
const ArchiveLibrary* LoadArchiveLibrary(std::string& error);
