// Loading libarchive's functions with dlopen, once per process.
#include "restore/archive_library.h"

#include "platform/linux/loaded_library.h"

namespace {

// Only this versioned file name is asked for, so a libarchive installed under another major number
// is not picked up.
constexpr const char* kLibrary = "libarchive.so.13";

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& error) {
  // Kept for the rest of the run: the archives it opens are read until the restore ends.
  const auto resolve = [](void* handle, ArchiveLibrary& a) {
    // The lookups are chained with &&, so they stop at the first name the library lacks and the
    // lambda returns false. Every pointer in the table must resolve before the table can be used.
    return ResolveFunction(handle, "archive_read_new", a.readNew) &&
           ResolveFunction(handle, "archive_read_free", a.readFree) &&
           ResolveFunction(handle, "archive_read_support_filter_all", a.supportFilterAll) &&
           ResolveFunction(handle, "archive_read_support_format_zip", a.supportFormatZip) &&
           ResolveFunction(handle, "archive_read_support_format_raw", a.supportFormatRaw) &&
           ResolveFunction(handle, "archive_read_open_filename", a.openFilename) &&
           ResolveFunction(handle, "archive_read_next_header", a.nextHeader) &&
           ResolveFunction(handle, "archive_read_data", a.readData) &&
           ResolveFunction(handle, "archive_filter_count", a.filterCount) &&
           ResolveFunction(handle, "archive_error_string", a.errorString) &&
           ResolveFunction(handle, "archive_entry_filetype", a.entryFiletype) &&
           ResolveFunction(handle, "archive_entry_pathname", a.entryPathname) &&
           ResolveFunction(handle, "archive_entry_size_is_set", a.entrySizeIsSet) &&
           ResolveFunction(handle, "archive_entry_size", a.entrySize);
  };
  // The lambda is handed to the loader rather than run here, along with text naming what the
  // functions are used for. Callers reach libarchive only through the returned table's pointers.
  return LoadFunctionsOnce<ArchiveLibrary>(kLibrary, "functions restore reads archives with", resolve, error);
}
