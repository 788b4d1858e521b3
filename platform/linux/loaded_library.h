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
