// vorsk: the front end. Parses the command line, picks the services and the window backend, runs.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "front/cli_options.h"
#include "front/console.h"
#include "front/end_block.h"
#include "front/headless_run.h"
#include "front/output_form.h"
#include "front/output_hooks.h"
#include "front/real_paths.h"
#include "front/sources.h"
#include "front/stop_signals.h"
#include "front/verify.h"
#include "front/window_run.h"
#include "output/output_services.h"
#include "output/space_reserve_services.h"
#include "output/zstd_stream.h"
#include "readahead/read_ahead_services.h"
#include "rescue/rescue_services.h"

#ifndef VORSK_VERSION
#define VORSK_VERSION "1.3"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  PrepareConsole();
  if (argc > 0 && argv[0]) options.title = ProgramTitle(argv[0]);
  std::string error;
  if (!ParseCli(args, options, error)) {
    std::cerr << "vorsk: " << error << "\n";
    return kExitUsage;
  }
  if (options.zstdLevel > 0 && !ZstdAvailable()) {
    std::cerr << "vorsk: --compress: this build has no zstd compression\n";
    return kExitUsage;
  }
  switch (options.command) {
    case CommandKind::Help:
      std::cout << UsageText();
      return kExitDone;
    case CommandKind::Version:
      std::cout << "vorsk " << VORSK_VERSION << "\n";
      return kExitDone;
    case CommandKind::None:
    case CommandKind::Gui:
      // Without a display, say so before anything else is looked at.
      if (!WindowPossible(error)) {
        std::cerr << NoWindowAdvice(error);
        return kExitUsage;
      }
      break;
    default:
      break;
  }
  auto services = MakeServices(options, error, [](const std::string& line) { std::cerr << "vorsk: " << line << "\n"; });
  if (!services) {
    std::cerr << "vorsk: " << error << "\n";
    return kExitUsage;
  }
  if (options.command == CommandKind::Verify && options.store.empty()) {
    return VerifyAgainstReport(options.image, std::cout);
  }
  if (options.command == CommandKind::Verify) {
    return VerifyImage(*services, options.store, options.start, options.image, std::cout);
  }
  // Every image goes through the output layer: written as IMAGE.part in the form the options ask for,
  // renamed once it is durable, hashed, with its report beside it. Ctrl-C and SIGTERM stop the copy after
  // the current block.
  OutputOptions layer;
  layer.hash = options.hash;
  layer.form = MakeOutputForm(options);
  layer.version = VORSK_VERSION;
  layer.stop = &StopRequest();
  AddBackendHooks(*services, layer);
  // The rescue layer's map is a file of the image's set: IMAGE.map.part until the set takes its names.
  layer.knownSidecars = {".map"};
  if (options.rescue) layer.sidecars = {".map"};
  // Small blocks' sectors reach the medium in windows of 1 MiB. Not under --rescue: it reads past the
  // cache and around bad sectors itself, and must not be made to read more than it asks.
  ReadAheadServices readAhead(*services);
  // Below the output layer, every file of the set draws on the destination's free space above its
  // reserve: a dump never fills the file system that the rest of the machine lives on.
  SpaceReserveServices reserve(options.rescue ? *services : readAhead);
  OutputServices output(reserve, layer);
  // --rescue: the source's reads go through the rescue layer, nearest the dialog, so that the image is
  // finished below it before it tells the dialog of the sectors it could not read.
  RescueOptions rescueOptions;
  rescueOptions.retries = options.retries;
  rescueOptions.realPath = RealPaths(*services);
  rescueOptions.program = std::string("Vorsk ") + VORSK_VERSION;
  // The sectors left as zeros go into the image's report before the output layer finishes it.
  rescueOptions.beforeFinish = [&output](const RescueResult& rescued) {
    std::vector<SectorRange> ranges;
    for (const SectorRun& run : rescued.unreadable) ranges.push_back({run.first, run.count});
    output.SetUnreadableRanges(std::move(ranges));
  };
  RescueServices rescue(output, rescueOptions);
  StorageServices& stack = options.rescue ? static_cast<StorageServices&>(rescue) : output;
  CatchStopSignals();
  int code = 0;
  if (options.command == CommandKind::None || options.command == CommandKind::Gui) {
    code = RunWindow(options, stack, std::cout, std::cerr, StopRequest());
    // The window is gone: a copy its close stopped says here where its partial image is.
    if (output.Result().created && !output.Result().finished) std::cerr << "vorsk: " << EndBlock(output.Result());
  } else {
    code = RunHeadless(options, stack, std::cout, std::cerr, !options.trace && isatty(STDERR_FILENO));
    if (!options.trace) std::cout << EndBlock(output.Result()) << std::flush;
  }
  const OutputResult& result = output.Result();
  if (!result.sidecarError.empty()) {
    std::cerr << "vorsk: " << result.sidecarError << "\n";
    if (code == kExitDone) code = kExitFailed;
  }
  if (result.interrupted) return ExitCodeForSignal(StopRequest().load());
  return code;
}
