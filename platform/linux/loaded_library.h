// A library loaded at run time (dlopen) for what few commands need, and its functions looked up by name:
// the program then neither maps nor relocates it at every start. Header only, for every layer's use.
#pragma once

#include <dlfcn.h>

#include <string>

// Loads `file` for the rest of the run; nullptr with the loader's reason in `error`.
inline void* LoadLibraryForRun(const char* file, std::string& error) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : std::string(file) + " cannot be loaded";
  }
  return handle;
}

// Looks up the function `name` in `library` into `function`, a pointer of the function's own type;
// false when the library has no such function.
template <typename Function>
bool ResolveFunction(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// The functions of `file` that `resolve(handle, functions)` looks up, loaded by the first call from each
// place that calls this (other threads wait for that load and share its result) and kept for the run;
// nullptr with the reason in `error` when the library cannot be loaded, or lacks one of them ("FILE lacks
// `lacks`").
template <typename Functions, typename Resolve>
const Functions* LoadFunctionsOnce(const char* file, const char* lacks, Resolve resolve, std::string& error) {
  static std::string loadError;
  static const Functions* loaded = [&]() -> const Functions* {
    void* handle = LoadLibraryForRun(file, loadError);
    if (!handle) return nullptr;
    static Functions functions;
    if (!resolve(handle, functions)) {
      loadError = std::string(file) + " lacks " + lacks;
      return nullptr;
    }
    return &functions;
  }();
  if (!loaded) error = loadError;
  return loaded;
}
