// Loading libarchive's functions with dlopen, once per process.
#include "restore/archive_library.h"

#include <dlfcn.h>

namespace {

constexpr const char* kLibrary = "libarchive.so.13";

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

const ArchiveLibrary* LoadArchiveLibrary(std::string& error) {
  static std::string loadError;
  static const ArchiveLibrary* library = []() -> const ArchiveLibrary* {
    // Kept for the rest of the run: the archives it opens are read until the restore ends.
    void* handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      loadError = why ? why : std::string(kLibrary) + " cannot be loaded";
      return nullptr;
    }
    static ArchiveLibrary a;
    const bool all = Resolve(handle, "archive_read_new", a.readNew) && Resolve(handle, "archive_read_free", a.readFree) &&
                     Resolve(handle, "archive_read_support_filter_all", a.supportFilterAll) &&
                     Resolve(handle, "archive_read_support_format_zip", a.supportFormatZip) &&
                     Resolve(handle, "archive_read_support_format_raw", a.supportFormatRaw) &&
                     Resolve(handle, "archive_read_open_filename", a.openFilename) &&
                     Resolve(handle, "archive_read_next_header", a.nextHeader) &&
                     Resolve(handle, "archive_read_data", a.readData) &&
                     Resolve(handle, "archive_filter_count", a.filterCount) &&
                     Resolve(handle, "archive_error_string", a.errorString) &&
                     Resolve(handle, "archive_entry_filetype", a.entryFiletype) &&
                     Resolve(handle, "archive_entry_pathname", a.entryPathname) &&
                     Resolve(handle, "archive_entry_size_is_set", a.entrySizeIsSet) &&
                     Resolve(handle, "archive_entry_size", a.entrySize);
    if (!all) {
      loadError = std::string(kLibrary) + " lacks functions restore reads archives with";
      return nullptr;
    }
    return &a;
  }();
  if (!library) error = loadError;
  return library;
}
