// The command line: what the user asked for, parsed without side effects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SourceKind { Host, Demo, Sim };
enum class CommandKind { None, Help, Version, List, Act, Dump, Verify, Gui, Restore };

struct CliOptions {
  SourceKind source = SourceKind::Host;
  std::string simFile;               // --sim FILE
  std::vector<std::string> images;   // --image FILE (repeatable): disk images as stores of the host
  std::vector<std::string> dests;    // --dest DIR (repeatable): the only destination folders on the host
  bool noUdisks = false;             // --no-udisks: never ask UDisks2 for a device the user may not read
  bool trace = false;                // --trace: JSON Lines on stdout
  bool hash = true;                  // --hash sha256 (default) | none: SHA-256 of every image
  bool rescue = false;               // --rescue: read around unreadable sectors, keep a map, resume
  std::uint32_t retries = 1;         // --retries N: further tries of each unreadable sector
  bool usedOnly = false;             // --used-only: read only what the file systems use, free blocks as zeros
  CommandKind command = CommandKind::None;
  std::vector<std::string> actions;  // act: the actions, checked for form
  std::string store;                 // dump --store DEV
  std::string partition;             // dump --partition NAME
  bool hidden = false;               // dump --hidden
  std::uint64_t start = 0;           // verify --start SECTOR (decimal, or hexadecimal with 0x)
  bool startGiven = false;           // --start was given: else the first sector comes from the report
  std::string image;                 // verify IMAGE
  bool sparse = true;                // --sparse auto|never: zero runs become holes where the file system has them
  int zstdLevel = 0;                 // --compress zstd[:LEVEL]: IMAGE.zst at this level; 0: not compressed
  std::uint64_t splitBytes = 0;      // --split SIZE: pieces of at most SIZE bytes; 0: only where FAT needs them
  std::string title = "vorsk";      // the application's title: the executable's base name (set by main)
  // restore IMAGE --to DEV...: the image is `image`.
  std::vector<std::string> restoreTargets;  // --to DEV (repeatable): the whole devices to write
  bool yes = false;                  // --yes: no confirmation asked (required without a terminal)
  bool unmount = false;              // --unmount: unmount the targets' file systems instead of refusing
  bool restoreVerify = true;         // --no-verify: leave out the read-back
  bool zeroUnmapped = false;         // --zero-unmapped: clear what the image's .bmap leaves out
  std::string reportFile;            // --report FILE: the restore's JSON report
};

// Whether images are written byte for byte (--sparse never, not compressed): each then takes its range's
// size, which the dialog can check against the free space before it writes anything.
inline bool PlainImages(const CliOptions& options) { return !options.sparse && options.zstdLevel == 0; }

// Parses argv[1..]. Returns false with a one-line `error` on bad usage.
bool ParseCli(const std::vector<std::string>& args, CliOptions& options, std::string& error);

// The text of --help.
std::string UsageText();
