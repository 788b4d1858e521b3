// Loading libarchive's functions with dlopen, once per process.
#include "restore/archive_library.h"

#include "platform/linux/loaded_library.h"

namespace {

constexpr const char* kLibrary = "libarchive.so.13";

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& error) {
  static std::string loadError;
  static const ArchiveLibrary* library = []() -> const ArchiveLibrary* {
    // Kept for the rest of the run: the archives it opens are read until the restore ends.
    void* handle = LoadLibraryForRun(kLibrary, loadError);
    if (!handle) return nullptr;
    static ArchiveLibrary a;
    const bool all = ResolveFunction(handle, "archive_read_new", a.readNew) &&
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
    if (!all) {
      loadError = std::string(kLibrary) + " lacks functions restore reads archives with";
      return nullptr;
    }
    return &a;
  }();
  if (!library) error = loadError;
  return library;
}
