// The window front end as vorsk sees it: loads the window module from beside the executable on first use.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "front/headless_run.h"
#include "front/window_module.h"
#include "front/window_run.h"

namespace {

// The module's three entry points, either all set or all null; when they are null, `error` holds
// the reason that every wrapper below reports.
struct WindowModule {
  WindowPossibleEntry possible = nullptr;
  RunWindowEntry run = nullptr;
  RunRestoreWindowEntry runRestore = nullptr;
  std::string error;  // why the module could not be loaded
};

std::string ExecutableFolder() {
  char path[PATH_MAX] = {};
  // readlink does not end the text with a zero, so one byte is kept back and the length n builds
  // the string; a failed or empty read falls back to the current folder.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  const std::string text(path, static_cast<size_t>(n));
  const size_t cut = text.find_last_of('/');
  // For example "/usr/bin/vorsk" gives "/usr/bin", and a path with no slash gives ".".
  return cut == std::string::npos ? "." : text.substr(0, cut);
}

// Loaded once and kept for the rest of the run: the toolkit's libraries cannot be unloaded safely.
const WindowModule& Module() {
  // A function-local static, so the load runs once, on the first call from any of the three
  // wrappers.
  static const WindowModule module = [] {
    WindowModule m;
    const std::string file = ExecutableFolder() + "/" + kWindowModuleFile;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
      m.possible = reinterpret_cast<WindowPossibleEntry>(::dlsym(handle, "VorskWindowPossible"));
      m.run = reinterpret_cast<RunWindowEntry>(::dlsym(handle, "VorskRunWindow"));
      m.runRestore = reinterpret_cast<RunRestoreWindowEntry>(::dlsym(handle, "VorskRunRestoreWindow"));
    }
    // A failed dlopen or any missing symbol clears all three pointers, so each caller tests just
    // the one it needs.
    if (!m.possible || !m.run || !m.runRestore) {
      const char* why = ::dlerror();
      m.error = "the window module " + file + " cannot be loaded" + (why ? std::string(" (") + why + ")" : "");
      m.possible = nullptr;
      m.run = nullptr;
      m.runRestore = nullptr;
    }
    return m;
  }();
  return module;
}

}  // namespace

bool WindowPossible(std::string& why) {
  const WindowModule& module = Module();
  // With no module, a window counts as impossible and the load error becomes the reason.
  if (!module.possible) {
    why = module.error;
    return false;
  }
  return module.possible(&why) != 0;
}

int RunWindow(const CliOptions& options, StorageServices& services, std::ostream& out, std::ostream& err,
              std::atomic<int>& stop) {
  const WindowModule& module = Module();
  if (!module.run) {
    // The module's failure is reported with the same advice and usage exit code as a build without
    // a window toolkit.
    err << NoWindowAdvice(module.error);
    return kExitUsage;
  }
  return module.run(&options, &services, &out, &err, &stop);
}

int RunRestoreWindow(const CliOptions& options, std::ostream& out, std::ostream& err) {
  const WindowModule& module = Module();
  if (!module.runRestore) {
    // Same fallback as RunWindow, with the restore advice that names `restore IMAGE --to DEV`.
    err << NoRestoreWindowAdvice(module.error);
    return kExitUsage;
  }
  return module.runRestore(&options, &out, &err);
}
