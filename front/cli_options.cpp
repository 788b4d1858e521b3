// Command-line parsing for every front end.
#include "front/cli_options.h"

#include "front/path_bytes.h"
#include "output/split_size.h"

namespace {

// A path the host can name exactly: its folder texts and file names are UTF-8, so a path that is not
// would be written to, or read from, somewhere else.
bool CheckPath(const std::string& option, const std::string& path, std::string& error) {
  // The message carries the path as EscapeBytes renders it, not its raw bytes.
  if (IsUtf8(path)) return true;
  error = option + " " + EscapeBytes(path) + ": the path is not valid UTF-8";
  return false;
}

// Nine digits at most, so std::stoi on the text cannot overflow an int; an empty text, a sign or a
// blank fails.
bool IsWholeNumber(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool CheckAction(const std::string& action, std::string& error) {
  // These four names must match exactly: "Full" or "save " is an unknown action.
  static const char* const kPlain[] = {"full", "partition", "hidden", "save"};
  for (const char* plain : kPlain) {
    if (action == plain) return true;
  }
  // Any text after "store=" or "part=" passes here, even none; whether it names a store or a
  // partition is not checked here.
  for (const char* prefix : {"store=", "part="}) {
    if (action.rfind(prefix, 0) == 0) return true;
  }
  // The index forms fail with their own message when the rest is not digits, e.g. "part-index=-1"
  // or "store-index=".
  for (const char* prefix : {"store-index=", "part-index="}) {
    const std::string p(prefix);
    if (action.rfind(p, 0) == 0) {
      if (IsWholeNumber(action.substr(p.size()))) return true;
      error = "action '" + action + "': the index must be a whole number";
      return false;
    }
  }
  error = "unknown action '" + action + "' (see --help)";
  return false;
}

// "none", "zstd" (level 3) or "zstd:LEVEL" with LEVEL 1 to 22.
bool ParseCompress(const std::string& value, int& level, std::string& error) {
  // Level 0 stands for no compression; ParseCli tests zstdLevel > 0 for that.
  if (value == "none") {
    level = 0;
    return true;
  }
  if (value == "zstd") {
    level = 3;
    return true;
  }
  // Only "zstd:" followed by digits reaches the range test: "zstd:0" and "zstd:23" fail,
  // "zstd:007" gives 7, and "zstd:" or any other text leaves an empty string that IsWholeNumber
  // refuses.
  const std::string digits = value.rfind("zstd:", 0) == 0 ? value.substr(5) : std::string();
  if (IsWholeNumber(digits) && std::stoi(digits) >= 1 && std::stoi(digits) <= 22) {
    level = std::stoi(digits);
    return true;
  }
  error = "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not '" + value + "'";
  return false;
}

// What an option that takes a value takes, for the message when the value is missing or wrong.
std::string Takes(const std::string& option) {
  // Feeds the messages for a missing or bad value; an option not listed here is said to take "a
  // value".
  static const std::pair<const char*, const char*> kTakes[] = {
      {"--sim", "FILE, a JSON device file"},
      {"--image", "FILE, a disk image file or block device"},
      {"--dest", "DIR, a folder to write images into"},
      {"--hash", "sha256 or none"},
      {"--sparse", "auto or never"},
      {"--compress", "none, zstd or zstd:LEVEL (LEVEL 1 to 22)"},
      {"--split", "a size of at least 512 bytes, in bytes or with K, M or G"},
      {"--retries", "a whole number from 0 to 9999"},
      {"--store", "DEV, a store's name as vorsk list shows it"},
      {"--partition", "NAME, a partition's name as vorsk list shows it"},
      {"--start", "a sector number, decimal or hexadecimal with 0x"},
      {"--to", "DEV, a whole block device (a disk, not one of its partitions)"},
      {"--report", "FILE, where the JSON report goes"},
  };
  for (const auto& [name, takes] : kTakes) {
    if (option == name) return takes;
  }
  return "a value";
}

// A sector number: decimal, or hexadecimal after 0x (as the dialog's panel shows sectors).
bool ParseSector(const std::string& text, std::uint64_t& sector) {
  // "0x" alone is not taken as hex, since the text must be longer than 2, and it then fails the
  // decimal check, as a sign or a blank does.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  // The digit limits keep std::stoull in range: 16 hex digits fit in 64 bits, and 19 decimal
  // digits stay below 2^64 - 1, which has 20.
  if (digits.empty() || digits.size() > (hex ? 16u : 19u) ||
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
    return false;
  sector = std::stoull(digits, nullptr, hex ? 16 : 10);
  return true;
}

// Where an option that belongs to a command goes, when it came before the command or with another one.
std::string Placement(const std::string& option) {
  // The message for an option that belongs to a command but came outside it; empty means the
  // option belongs to no command, and the caller then calls it unknown.
  if (option == "--store") return "--store goes after dump or verify: dump --store DEV, verify --store DEV IMAGE";
  if (option == "--partition" || option == "--hidden") return option + " goes after dump --store DEV";
  if (option == "--start") return "--start goes after verify --store DEV";
  if (option == "--to" || option == "--yes" || option == "--unmount" || option == "--no-verify" ||
      option == "--zero-unmapped" || option == "--report")
    return option + " goes after restore IMAGE";
  return {};
}

}  // namespace

std::string UsageText() {
  return R"(Usage: vorsk [SOURCE] [OPTIONS] [COMMAND]

Copies the raw sectors of a store (a disk, a card, a disk image) into an image file in the folder
with the most free space: the whole store, one partition, or the hidden sectors in front of one.

Commands:
  (none) | gui                   open the dialog in a window (needs a display)
  list                           show the stores, their partitions and the folders, then close
  dump --store DEV [--partition NAME | --hidden]
                                 dump the whole store DEV, its partition NAME, or its hidden sectors
  verify IMAGE                   check IMAGE, read from the medium, against its report's SHA-256
  verify --store DEV [--start SECTOR] IMAGE
                                 compare IMAGE with the store's sectors from SECTOR on (decimal or
                                 0x hex; default: the first sector its report IMAGE.json names)
  restore [IMAGE]                opens the restore window: choose the image and tick the cards
                                 (with --demo: on simulated cards, nothing of this machine written)
  restore IMAGE --to DEV [--to DEV...]
                                 write IMAGE (any form vorsk writes, or .img.xz, .img.gz, .img.bz2, a
                                 .zip holding one image) to the whole devices DEV, then read it back:
        --yes                         do not ask (required without a terminal)
        --unmount                     unmount DEV's file systems first instead of refusing
        --no-verify                   leave out the read-back from the medium
        --zero-unmapped               clear the ranges IMAGE.bmap leaves out instead of skipping them
        --report FILE                 write a JSON report of the restore to FILE
  act ACTION...                  do these actions in the dialog, in order, then close:
        store=DEV | store-index=N     select a store in the store list
        full | partition | hidden     click that mode's radio button
        part=NAME | part-index=N      select a partition in the partition list
        save                          click Save

Sources (default: this machine's block devices and the --image files):
  --demo                         the built-in demo device
  --sim FILE                     a simulated device described in a JSON device file
  --image FILE                   add a disk image file as a store (repeatable)
  --dest DIR                     write the image into DIR (repeatable: the one with most free space)
  --no-udisks                    never ask UDisks2 to open a device this user may not read

Options:
  --trace                        print JSON Lines on stdout: panel texts, boxes, control states
  --hash sha256|none             hash every image while copying (default sha256): IMAGE.sha256 beside it
  --sparse auto|never            auto (default): runs of zeros become holes where the file system has
                                 them; never: every byte is written
  --compress none|zstd[:LEVEL]   zstd: write IMAGE.zst, a zstd stream at LEVEL 1 to 22 (default 3)
  --split SIZE                   write pieces IMAGE.000, IMAGE.001, ... of at most SIZE bytes (K, M, G:
                                 powers of 1024); without it, only where the folder's file system cannot
                                 hold the image (FAT: 4 GiB - 4 MiB; through fusefat 2 GiB - 4 MiB)
  --rescue                       go on past unreadable sectors, good data first (copy skipping past
                                 errors, then trim, scrape and retry the bad areas), fill what stays
                                 unreadable with zeros, keep IMAGE.map (GNU ddrescue's mapfile) beside
                                 the image, and resume from it, in its phase, when run again
  --retries N                    with --rescue: passes over the sectors still bad (default 1)
  --used-only                    read only the blocks the file systems use (ext2/3/4, FAT, exFAT, NTFS);
                                 free blocks are zeros in the image, IMAGE.bmap beside it maps what was
                                 read; not a bit-for-bit copy of the device
  --help                         show this help
  --version                      show the version

Exit codes: 0 done, 1 a dump ended with errors or was refused, 2 bad usage or a bad device file.
)";
}

bool ParseCli(const std::vector<std::string>& args, CliOptions& o, std::string& error) {
  // The title is kept from the caller's object; every other field goes back to its default before
  // parsing.
  const std::string title = o.title;
  o = CliOptions{};
  o.title = title;
  bool sourceGiven = false;
  bool retriesGiven = false;
  // Naming the same source twice passes; only --demo with --sim fails here, and --image or --dest
  // with either is refused after the loop.
  auto setSource = [&](SourceKind kind) {
    if (sourceGiven && o.source != kind) {
      error = "--demo and --sim cannot be combined";
      return false;
    }
    sourceGiven = true;
    o.source = kind;
    return true;
  };
  // Options that serve every command are tested first, so they are taken before or after the
  // command word; command options are matched only once their command is set, and before that fall
  // to the error branch, where Placement says where they go.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the value and steps past it; a missing or empty one is an error,
    // but one starting with '-' is taken as given, so "--dest --trace" names a folder "--trace".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value: " + Takes(a);
        return false;
      }
      out = args[++i];
      return true;
    };
    // Help and version end parsing at once, so later arguments are not read; an error in an
    // earlier one has already returned false.
    if (a == "--help" || a == "-h") {
      o.command = CommandKind::Help;
      return true;
    } else if (a == "--version") {
      o.command = CommandKind::Version;
      return true;
    } else if (a == "--demo") {
      if (!setSource(SourceKind::Demo)) return false;
    } else if (a == "--sim") {
      if (!setSource(SourceKind::Sim) || !value(o.simFile)) return false;
    } else if (a == "--image") {
      std::string image;
      if (!value(image) || !CheckPath(a, image, error)) return false;
      o.images.push_back(image);
    } else if (a == "--dest") {
      std::string dest;
      if (!value(dest) || !CheckPath(a, dest, error)) return false;
      o.dests.push_back(dest);
    } else if (a == "--no-udisks") {
      o.noUdisks = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--hash") {
      std::string hash;
      if (!value(hash)) return false;
      if (hash != "sha256" && hash != "none") {
        error = "--hash takes sha256 or none, not '" + hash + "'";
        return false;
      }
      // Only the two words pass; sha256 turns hashing on and none turns it off.
      o.hash = hash == "sha256";
    } else if (a == "--sparse") {
      std::string mode;
      if (!value(mode)) return false;
      if (mode != "auto" && mode != "never") {
        error = "--sparse takes auto or never, not '" + mode + "'";
        return false;
      }
      o.sparse = mode == "auto";
    } else if (a == "--compress") {
      std::string mode;
      if (!value(mode) || !ParseCompress(mode, o.zstdLevel, error)) return false;
    } else if (a == "--split") {
      std::string size;
      if (!value(size)) return false;
      const auto bytes = ParseSplitSize(size);
      // ParseSplitSize gives no value for a size it refuses, such as one under 512 bytes.
      if (!bytes) {
        error = "--split takes a size of at least 512 bytes, in bytes or with K, M or G, not '" + size + "'";
        return false;
      }
      o.splitBytes = *bytes;
    } else if (a == "--rescue") {
      o.rescue = true;
    } else if (a == "--used-only") {
      o.usedOnly = true;
    } else if (a == "--retries") {
      std::string n;
      if (!value(n)) return false;
      // Four digits at most keep the count within 0 to 9999 and std::stoul in range; an empty
      // value never gets here, as value() refuses it.
      if (n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos) {
        error = "--retries takes a whole number from 0 to 9999, not '" + n + "'";
        return false;
      }
      o.retries = static_cast<std::uint32_t>(std::stoul(n));
      retriesGiven = true;
    } else if (o.command == CommandKind::Act && !a.empty() && a[0] != '-') {
      if (!CheckAction(a, error)) return false;
      o.actions.push_back(a);
    } else if ((o.command == CommandKind::Dump || o.command == CommandKind::Verify) && a == "--store") {
      if (!value(o.store)) return false;
    } else if (o.command == CommandKind::Verify && a == "--start") {
      std::string start;
      if (!value(start)) return false;
      if (!ParseSector(start, o.start)) {
        error = "--start takes " + Takes(a) + ", not '" + start + "'";
        return false;
      }
      o.startGiven = true;
    } else if (o.command == CommandKind::Verify && o.image.empty() && !a.empty() && a[0] != '-') {
      o.image = a;
    } else if (o.command == CommandKind::Dump && a == "--partition") {
      if (!value(o.partition)) return false;
    } else if (o.command == CommandKind::Dump && a == "--hidden") {
      o.hidden = true;
    } else if (o.command == CommandKind::None && a == "restore") {
      o.command = CommandKind::Restore;
    } else if (o.command == CommandKind::Restore && a == "--to") {
      std::string target;
      if (!value(target) || !CheckPath(a, target, error)) return false;
      o.restoreTargets.push_back(target);
    } else if (o.command == CommandKind::Restore && (a == "--yes" || a == "--unmount" || a == "--no-verify" || a == "--zero-unmapped")) {
      (a == "--yes" ? o.yes : a == "--unmount" ? o.unmount : a == "--zero-unmapped" ? o.zeroUnmapped : o.restoreVerify) = a != "--no-verify";
    } else if (o.command == CommandKind::Restore && a == "--report") {
      if (!value(o.reportFile) || !CheckPath(a, o.reportFile, error)) return false;
    } else if (o.command == CommandKind::Restore && o.image.empty() && !a.empty() && a[0] != '-') {
      // As with verify, the first bare argument is the image, here also held to the UTF-8 rule.
      if (!CheckPath("restore", a, error)) return false;
      o.image = a;
    } else if (o.command == CommandKind::None && (a == "list" || a == "act" || a == "dump" || a == "verify" || a == "gui")) {
      o.command = a == "list"     ? CommandKind::List
                  : a == "act"    ? CommandKind::Act
                  : a == "dump"   ? CommandKind::Dump
                  : a == "verify" ? CommandKind::Verify
                                  : CommandKind::Gui;
    } else {
      // Placement's message wins; otherwise a text starting with '-' (longer than "-" alone) is an
      // unknown option and anything else an unexpected argument.
      const std::string placement = Placement(a);
      if (!placement.empty()) error = placement;
      else if (a.size() > 1 && a[0] == '-') error = "unknown option '" + a + "' (see --help)";
      else error = "unexpected argument '" + a + "' (see --help)";
      return false;
    }
  }
  // The checks after the loop combine several options, so the order they were given in does not
  // matter.
  if (o.source != SourceKind::Host && (!o.images.empty() || !o.dests.empty())) {
    error = "--image and --dest belong to this machine's stores, not to --demo or --sim";
    return false;
  }
  // retriesGiven, not the value, is tested, so any explicit --retries needs --rescue, even one
  // equal to the default.
  if (retriesGiven && !o.rescue) {
    error = "--retries belongs to --rescue";
    return false;
  }
  // A rescue resumes in place: a later run reads what the earlier one copied back out of IMAGE.part and
  // writes the sectors still missing. Compressed or split files cannot be read back that way.
  if (o.rescue && (o.zstdLevel > 0 || o.splitBytes > 0)) {
    error = "--rescue writes one plain image, which a later run resumes: leave out --compress and --split";
    return false;
  }
  // The rescue layer maps and resumes the reads it makes itself, block by block.
  if (o.usedOnly && o.rescue) {
    error = "--used-only and --rescue cannot be combined";
    return false;
  }
  // Actions are gathered only after act, so an act with none after it is caught here.
  if (o.command == CommandKind::Act && o.actions.empty()) {
    error = "act needs at least one action (see --help)";
    return false;
  }
  // verify needs an image; --start names a sector of a store, so it needs --store too.
  if (o.command == CommandKind::Verify && (o.image.empty() || (o.store.empty() && o.startGiven))) {
    error = "verify needs an IMAGE (and --store DEV with --start)";
    return false;
  }
  if (o.command == CommandKind::Restore) {
    // Without --to, restore opens its window (the image, if named, chosen in it already).
    if (o.restoreTargets.empty()) {
      // Each flag is paired by index with its name for the message; --no-verify is in neither
      // list, so it passes without --to.
      const char* const commandOnly[] = {"--yes", "--unmount", "--zero-unmapped", "--report"};
      const bool given[] = {o.yes, o.unmount, o.zeroUnmapped, !o.reportFile.empty()};
      for (std::size_t i = 0; i < 4; ++i)
        if (given[i]) {
          error = std::string(commandOnly[i]) + " goes with --to DEV: without --to, restore opens its window";
          return false;
        }
    } else if (o.image.empty()) {
      // With targets given, an image must be named too.
      error = "restore needs an IMAGE and at least one --to DEV";
      return false;
    }
    // The window (no --to) may show the demo's simulated cards instead; the command writes devices only.
    if (o.source == SourceKind::Sim && o.restoreTargets.empty()) {
      error = "restore writes this machine's devices or the demo's simulated cards, not --sim";
      return false;
    }
    // Together with the check above: the window without --to runs on this machine or the demo, and
    // the command with --to only on this machine.
    if (o.source != SourceKind::Host && !o.restoreTargets.empty()) {
      error = "restore writes this machine's devices, not --demo or --sim";
      return false;
    }
    // Compares every pair of targets as exact text and reports the first name found twice.
    for (std::size_t t = 0; t < o.restoreTargets.size(); ++t)
      for (std::size_t u = t + 1; u < o.restoreTargets.size(); ++u)
        if (o.restoreTargets[t] == o.restoreTargets[u]) {
          error = "--to " + o.restoreTargets[t] + " is named twice";
          return false;
        }
  }
  if (o.command == CommandKind::Dump) {
    // --store is required; with neither --partition nor --hidden the whole store is dumped.
    if (o.store.empty()) {
      error = "dump needs --store DEV: " + Takes("--store");
      return false;
    }
    // --partition and --hidden each pick the range to dump, so only one may be given.
    if (o.hidden && !o.partition.empty()) {
      error = "dump takes --partition or --hidden, not both";
      return false;
    }
  }
  // The parsed options are in `o`; the command itself is left to the caller.
  return true;
}
