// vorsk: the front end. Parses the command line, picks the services and the window backend, runs.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front/cli_options.h"
#include "front/console.h"
#include "front/end_block.h"
#include "front/headless_run.h"
#include "front/output_form.h"
#include "front/output_hooks.h"
#include "front/real_paths.h"
#include "front/rescue_support.h"
#include "front/restore_command.h"
#include "front/sources.h"
#include "front/stop_signals.h"
#include "front/store_listing.h"
#include "front/used_only_stack.h"
#include "front/verify.h"
#include "front/window_run.h"
#include "output/output_services.h"
#include "output/sha256.h"
#include "output/sha256_warm_up.h"
#include "output/space_reserve_services.h"
#include "output/zstd_stream.h"
#include "readahead/read_ahead_services.h"
#include "rescue/in_place_writes.h"
#include "rescue/rescue_services.h"
#include "rescue/rescue_text.h"

#ifndef VORSK_VERSION
#define VORSK_VERSION "1.3"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CliOptions options;
  PrepareConsole();
  if (argc > 0 && argv[0]) options.title = ProgramTitle(argv[0]);
  // vorsk-restore (the Windows build's restore entry point, which asks for elevation) is `vorsk restore`.
  if (IsRestoreEntry(options.title)) args.insert(args.begin(), "restore");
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
  // Restore, verify and the used-only layer make digests from their start (the image's, the block map's):
  // without the library that makes them, they are refused before anything is read. A dump's image is
  // refused at its first write instead (the output layer asks then), so that the library loads on the
  // warm-up's thread while the stores are listed and the source is opened.
  const auto digestsImpossible = [&error] {
    if (Sha256Available(error)) return false;
    std::cerr << "vorsk: " << error << "\n";
    return true;
  };
  const bool digestsFirst = options.command == CommandKind::Restore || options.command == CommandKind::Verify ||
                            (options.usedOnly && options.command != CommandKind::List);
  if (digestsFirst && digestsImpossible()) return kExitFailed;
  // Restore writes whole devices of this machine; it needs none of the dialog's services.
  // Without --to it opens its window, where the user picks the image and ticks the cards.
  if (options.command == CommandKind::Restore && options.restoreTargets.empty())
    return RunRestoreWindow(options, std::cout, std::cerr);
  if (options.command == CommandKind::Restore) return RunRestoreCommand(options, std::cin, std::cout, std::cerr);
  // The digests' library is loaded and made ready while the stores are listed and the source is opened.
  std::optional<Sha256WarmUp> digestReady;
  if (options.hash && options.command != CommandKind::List) digestReady.emplace();
  auto services = MakeServices(options, error, [](const std::string& line) { std::cerr << "vorsk: " << line << "\n"; });
  if (!services) {
    std::cerr << "vorsk: " << error << "\n";
    return kExitUsage;
  }
  // list: every store and partition by the name --store and --partition take, and the folders. With
  // --trace the dialog itself runs, as for every command.
  if (options.command == CommandKind::List && !options.trace) {
    std::cout << FormatStoreListing(ReadStoreListing(*services, RealFolders(*services)));
    return kExitDone;
  }
  if (options.command == CommandKind::Verify && options.store.empty()) {
    return VerifyAgainstReport(options.image, std::cout);
  }
  if (options.command == CommandKind::Verify) {
    const std::uint64_t start = options.startGiven ? options.start : VerifyStart(options.image, options.store, std::cout);
    return VerifyImage(*services, options.store, start, options.image, std::cout);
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
  // So is the used-only layer's block map.
  layer.knownSidecars = {".map", ".bmap"};
  if (options.rescue) layer.sidecars = {".map"};
  if (options.usedOnly) layer.sidecars = {".bmap"};
  // Small blocks' sectors reach the medium in windows of 1 MiB. Not under --rescue: it reads past the
  // cache and around bad sectors itself, and must not be made to read more than it asks.
  ReadAheadServices readAhead(*services);
  // Below the output layer, every file of the set draws on the destination's free space above its
  // reserve: a dump never fills the file system that the rest of the machine lives on.
  SpaceReserveServices reserve(options.rescue ? *services : readAhead);
  // --rescue: the rescue fills the image's working file itself; the output layer's writes of the same
  // bytes at the same places, once it has, do not reach the medium a second time.
  RescueServices* rescued = nullptr;
  InPlaceWriteServices inPlace(reserve, [&rescued](const CString& name) { return rescued && rescued->HoldsWrites(name); });
  // --rescue: the image's hash goes on from what the rescue hashed of the bytes it wrote.
  if (options.rescue && options.hash) {
    layer.hashedPrefix = [&rescued](const CString& image) { return rescued ? rescued->TakeHashedPrefix(image) : HashedPrefix{}; };
  }
  OutputServices output(options.rescue ? static_cast<StorageServices&>(inPlace) : reserve, layer);
  // --rescue: the source's reads go through the rescue layer, nearest the dialog, so that the image is
  // finished below it before it tells the dialog of the sectors it could not read.
  RescueOptions rescueOptions;
  rescueOptions.retries = options.retries;
  // The working file's flushes before the map's saves run beside the reads, not between them.
  rescueOptions.earlyFlush = true;
  rescueOptions.hashAhead = options.hash;
  rescueOptions.realPath = RealPaths(*services);
  rescueOptions.program = std::string("Vorsk ") + VORSK_VERSION;
  // The rescue fills the output layer's working file in place, and stops with the copy on Ctrl-C.
  rescueOptions.workingName = [](const CString& image) { return OutputServices::PartName(image); };
  // Its map is a file of the image's set: under its working name until the set takes its names.
  rescueOptions.mapName = [](const CString& image) { return OutputServices::PartName(image + u".map"); };
  rescueOptions.stop = &StopRequest();
  // The report's first sector is the range's, whichever sector a resumed rescue reads first.
  rescueOptions.onStart = [&output](const RescueResult& started) {
    output.SetFirstSector(started.firstSector, started.sectorSize);
  };
  // Where the rescue stands, on the terminal: the dialog's own progress moves only once it is done.
  const bool rescueProgress = !options.trace && options.command != CommandKind::None &&
                              options.command != CommandKind::Gui && isatty(STDERR_FILENO);
  if (rescueProgress) {
    rescueOptions.progress = [](const RescueProgress& p) {
      std::cerr << "\r" << RescueProgressText(p.phase, p.pass, p.rescued, p.bad, p.untried, p.total) << "\x1b[K"
                << (p.ended ? "\n" : "") << std::flush;
    };
  }
  // The sectors left as zeros go into the image's report before the output layer finishes it.
  rescueOptions.beforeFinish = [&output](const RescueResult& rescued) {
    std::vector<SectorRange> ranges;
    for (const SectorRun& run : rescued.unreadable) ranges.push_back({run.first, run.count});
    output.SetUnreadableRanges(std::move(ranges));
  };
  RescueServices rescue(output, rescueOptions);
  rescued = &rescue;
  // --used-only: the source's reads go through the used-only layer, above the output layer, which writes
  // what it hands on (free blocks as zeros, holes where they can be).
  if (options.rescue && !RescueUnsupported().empty()) {
    std::cerr << "vorsk: " << RescueUnsupported() << "\n";
    return kExitUsage;
  }
  std::unique_ptr<StorageServices> usedOnly;
  if (options.usedOnly) {
    // Its reading thread reads the next planned ranges through services of its own on the same store,
    // which never ask UDisks2 (no second password prompt): where the store needs it, the copy reads alone.
    CliOptions readerOptions = options;
    readerOptions.noUdisks = true;
    usedOnly = MakeUsedOnlyLayer(output, error, [readerOptions] {
      std::string ignored;
      return MakeServices(readerOptions, ignored);
    });
    if (!usedOnly) {
      std::cerr << "vorsk: " << error << "\n";
      return kExitUsage;
    }
  }
  StorageServices& stack = options.rescue ? static_cast<StorageServices&>(rescue)
                           : usedOnly     ? *usedOnly
                                          : output;
  CatchStopSignals();
  int code = 0;
  if (options.command == CommandKind::None || options.command == CommandKind::Gui) {
    code = RunWindow(options, stack, std::cout, std::cerr, StopRequest());
    // The window is gone: a copy its close stopped says here where its partial image is.
    if (output.Result().created && !output.Result().finished) std::cerr << "vorsk: " << EndBlock(output.Result());
  } else {
    code = RunHeadless(options, stack, std::cout, std::cerr, !options.trace && isatty(STDERR_FILENO), &StopRequest(),
                       usedOnly ? UsedOnlyReadAccount(*usedOnly) : ReadAccountSource{});
    if (!options.trace) std::cout << EndBlock(output.Result()) << UsedOnlyLine(output.Result()) << std::flush;
  }
  const OutputResult& result = output.Result();
  if (!result.sidecarError.empty()) {
    std::cerr << "vorsk: " << result.sidecarError << "\n";
    if (code == kExitDone) code = kExitFailed;
  }
  if (result.interrupted || (options.rescue && rescue.Result().stopped)) return ExitCodeForSignal(StopRequest().load());
  return code;
}
