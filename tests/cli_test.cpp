// The command line: parsing, the headless run's output and exit codes, the progress line, verification.
#include <gtest/gtest.h>

#include <sstream>

#include "front/cli_options.h"
#include "front/headless_run.h"
#include "front/panel_lines.h"
#include "front/terminal_progress.h"
#include "front/verify.h"
#include "session.h"

namespace {

// Splits on whitespace only, with no quoting, so no test argument can hold a space; an empty line
// gives no words, which the parser accepts.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The exit code, with everything written to stdout and stderr kept as text.
struct Result {
  int code;
  std::string out, err;
};

// A line that fails to parse is reported as a test failure, yet the run still goes ahead with the
// options as ParseCli left them.
Result RunCli(SimServices& sim, const std::string& line) {
  CliOptions o;
  std::string error;
  EXPECT_TRUE(ParseCli(Words(line), o, error)) << error;
  std::ostringstream out, err;
  const int code = RunHeadless(o, sim, out, err, false);
  return {code, out.str(), err.str()};
}

}  // namespace

// The options of compact images: --sparse, --compress, --split.
TEST(CompactOptions, ParseIntoTheFormOfTheImage) {
  // In the expected form, sparse stays true unless --sparse never is given, level 0 means no
  // compression and plain zstd means level 3, and split 0 means a single file. A later --compress
  // replaces an earlier one, and 4G is 4 × 2^30 bytes.
  struct Case {
    const char* line;
    const char* error;  // "" when it parses
    bool sparse;
    int level;
    std::uint64_t split;
  } cases[] = {
      {"--demo dump --store D:", "", true, 0, 0},
      {"--demo --sparse never dump --store D:", "", false, 0, 0},
      {"--demo --sparse auto --compress zstd dump --store D:", "", true, 3, 0},
      {"--demo --compress zstd:19 --split 4G dump --store D:", "", true, 19, 4ull << 30},
      {"--demo --compress zstd:1 --compress none list", "", true, 0, 0},
      {"--demo --split 1000000 list", "", true, 0, 1000000},
      {"--demo --sparse always list", "--sparse takes auto or never, not 'always'", true, 0, 0},
      {"--demo --sparse", "--sparse needs a value: auto or never", true, 0, 0},
      {"--demo --compress gzip list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'gzip'", true, 0, 0},
      {"--demo --compress zstd:0 list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:0'", true, 0, 0},
      {"--demo --compress zstd:23 list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:23'", true, 0, 0},
      {"--demo --compress zstd: list", "--compress takes none, zstd or zstd:LEVEL (LEVEL 1 to 22), not 'zstd:'", true, 0, 0},
      {"--demo --split 4T list", "--split takes a size of at least 512 bytes, in bytes or with K, M or G, not '4T'", true, 0, 0},
      {"--demo --split 100 list", "--split takes a size of at least 512 bytes, in bytes or with K, M or G, not '100'", true, 0, 0},
      // A rescue is resumed from its plain IMAGE.part: a compressed or split one could not be read back.
      {"--demo --rescue --compress zstd dump --store D:", "--rescue writes one plain image, which a later run resumes: leave out --compress and --split", true, 0, 0},
      {"--demo --split 1G --rescue dump --store D:", "--rescue writes one plain image, which a later run resumes: leave out --compress and --split", true, 0, 0},
      {"--demo --rescue --compress none --sparse never dump --store D:", "", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CliOptions o;
    std::string error;
    // ParseCli must succeed exactly when no error is expected, and on failure its message must
    // match word for word; the parsed fields are compared only for lines that parse.
    EXPECT_EQ(ParseCli(Words(c.line), o, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
    if (*c.error) continue;
    EXPECT_EQ(o.sparse, c.sparse);
    EXPECT_EQ(o.zstdLevel, c.level);
    EXPECT_EQ(o.splitBytes, c.split);
  }
}

// Only success and the exact error text are checked here. In the path cases, bytes that break
// UTF-8 appear as \xNN escapes while valid characters stay as they are, and a backslash already in
// the path is doubled, so a real backslash followed by x reads differently from an escape.
TEST(Cli, Parsing) {
  struct Case {
    const char* line;
    const char* error;  // "" when it parses
  } cases[] = {
      {"--demo list", ""},
      {"--sim dev.json --trace act store=DSK1: full partition part=Part00 part-index=0 store-index=1 hidden save", ""},
      {"--demo dump --store DSK1: --partition Part00", ""},
      {"--image a.img --image b.img --dest /mnt list", ""},
      {"--no-udisks --image a.img dump --store img0", ""},
      {"--demo verify --store DSK1: --start 63 x.img", ""},
      {"--help", ""},
      {"", ""},
      {"--demo --sim x list", "--demo and --sim cannot be combined"},
      {"--sim", "--sim needs a value: FILE, a JSON device file"},
      {"--demo act", "act needs at least one action (see --help)"},
      {"--image a.img --used-only --compress zstd dump --store img0", ""},
      {"--image a.img --used-only --rescue dump --store img0", "--used-only and --rescue cannot be combined"},
      {"--demo act jump", "unknown action 'jump' (see --help)"},
      {"--demo act store-index=x", "action 'store-index=x': the index must be a whole number"},
      {"--demo dump --store D: --partition P --hidden", "dump takes --partition or --hidden, not both"},
      {"--demo list extra", "unexpected argument 'extra' (see --help)"},
      {"--demo --image a.img list", "--image and --dest belong to this machine's stores, not to --demo or --sim"},
      {"--demo verify --store D: --start -3 x", "--start takes a sector number, decimal or hexadecimal with 0x, not '-3'"},
      {"--demo verify --store D: --start 0x x", "--start takes a sector number, decimal or hexadecimal with 0x, not '0x'"},
      {"--demo verify --start 63 x", "verify needs an IMAGE (and --store DEV with --start)"},
      // An option error names the option and what it takes.
      {"--demo dump --store", "--store needs a value: DEV, a store's name as vorsk list shows it"},
      {"--demo dump --store D: --partition", "--partition needs a value: NAME, a partition's name as vorsk list shows it"},
      {"--demo --hash md5 list", "--hash takes sha256 or none, not 'md5'"},
      {"--rescue --retries many list", "--retries takes a whole number from 0 to 9999, not 'many'"},
      {"--demo dump", "dump needs --store DEV: DEV, a store's name as vorsk list shows it"},
      {"--demo --store DSK1: dump", "--store goes after dump or verify: dump --store DEV, verify --store DEV IMAGE"},
      {"--demo list --hidden", "--hidden goes after dump --store DEV"},
      {"--demo --stor DSK1: dump", "unknown option '--stor' (see --help)"},
      {"--demo verify --store D:", "verify needs an IMAGE (and --store DEV with --start)"},
      // Paths that are not UTF-8 cannot be named exactly: refused, shown with their bytes escaped.
      {"--image /tmp/a\xff.img list", "--image /tmp/a\\xff.img: the path is not valid UTF-8"},
      {"--dest /mnt/\xc3\x28 list", "--dest /mnt/\\xc3(: the path is not valid UTF-8"},
      {"--dest /mnt/\xed\xa0\x80\\x list", "--dest /mnt/\\xed\\xa0\\x80\\\\x: the path is not valid UTF-8"},
      {"--dest /mnt/caf\xc3\xa9 list", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CliOptions o;
    std::string error;
    EXPECT_EQ(ParseCli(Words(c.line), o, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
}

// --start accepts decimal, or hexadecimal after 0x or 0X with digits in either case, up to
// UINT64_MAX in both forms.
TEST(Cli, StartTakesDecimalAndHexadecimalSectors) {
  struct Case {
    const char* start;
    std::uint64_t sector;
  } cases[] = {
      {"63", 63}, {"0x3F", 63}, {"0x3f", 63}, {"0X800", 2048}, {"0", 0},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX}, {"9999999999999999999", 9999999999999999999ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCli(Words(std::string("--demo verify --store DSK1: --start ") + c.start + " x.img"), o, error)) << error;
    EXPECT_TRUE(o.startGiven);
    EXPECT_EQ(o.start, c.sector);
  }
  // These are refused: values past 64 bits (0x1 followed by sixteen zeros is 2^64, and twenty
  // nines exceed UINT64_MAX), a sign after the prefix, hex digits without 0x, and exponent
  // notation.
  for (const char* bad : {"0x10000000000000000", "99999999999999999999", "0x-1", "3F", "1e3"}) {
    SCOPED_TRACE(bad);
    CliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCli(Words(std::string("--demo verify --store DSK1: --start ") + bad + " x.img"), o, error));
  }
}

TEST(Cli, TraceShowsPanelsBoxesAndStatesInOrder) {
  TempDir dir;
  SimServices sim(NandAndCard(dir));
  const Result r = RunCli(sim, "--trace act store=DSK1: partition part=Part01");
  EXPECT_EQ(r.code, kExitDone);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The trace writes one JSON object per line; nine are expected, and the fourth and eighth are
  // not checked.
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(lines[0],
            R"({"panel":"Stores found:\n\\ResidentFlash\t\t5MB, 3MB free\n\\Storage Card\t\t2000MB, 1500MB free\n\n Please select a store..."})");
  // rfind from position 0 can match only at the start, so comparing its result with 0 tests that
  // the line begins with the text.
  EXPECT_EQ(lines[1].rfind(R"({"state":{"panel":"Stores found:)", 0), 0u);
  // This is the state after startup: Full is chosen, Save is visible but disabled, both stores are
  // listed with none selected, and the partition list, its label and the progress bar are hidden.
  EXPECT_NE(lines[1].find(R"("radios":{"full":1,"partition":0,"hidden":0},"save":{"visible":true,"enabled":false},"stores":{"visible":true,"entries":["DSK1:","DSK2:"],"selection":-1},"partitions":{"visible":false,"entries":[],"selection":-1},"partitionLabel":{"visible":false},"progress":{"visible":false,"min":0,"max":100,"pos":0}}})"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[2].rfind(R"({"panel":"Store:  DSK1:  Folder: ResidentFlash\n)", 0), 0u);
  EXPECT_EQ(lines[4], R"({"panel":"Please select a partition..."})");
  EXPECT_NE(lines[5].find(R"("partitions":{"visible":true,"entries":["Part00","Part01"],"selection":-1})"), std::string::npos);
  // The partition panel shows its start and size in hexadecimal, 0xC8 and 0x800, with tabs between
  // each label and its value.
  EXPECT_EQ(lines[6], R"({"panel":"Partition name:\tPart01\nStarting sector:\t0xC8\nNo. of Sectors:\t0x800\nPartition type:\t\t0xB\nFile System:\t\tFATFS"})");
  EXPECT_EQ(lines[8], R"({"closed":true})");
}

TEST(Cli, BoxesAndExitCodes) {
  struct Case {
    const char* line;
    int code;
    // An empty expected string always matches, since find of "" returns 0, so "" leaves that
    // stream unchecked.
    const char* inOut;  // printed somewhere on stdout
    const char* inErr;
  } cases[] = {
      {"list", kExitDone, " Please select a store...", ""},
      {"dump --store DSK1: --partition Part00", kExitDone, "[vorsk]\nDone\n", ""},
      {"--trace act store=DSK1: save", kExitFailed, R"({"box":{"text":"You requested to dump 134217 MB. \nMaximum available space 1500 MB)", ""},
      {"act store=DSK9:", kExitUsage, "", "vorsk: no store \"DSK9:\"; stores: DSK1:, DSK2:\n"},
      {"dump --store DSK1", kExitUsage, "", "vorsk: no store \"DSK1\"; stores: DSK1:, DSK2:\n"},
      {"dump --store DSK1: --partition Part9", kExitUsage, "", "vorsk: no partition \"Part9\" on DSK1:; partitions: Part00, Part01\n"},
      {"dump --store DSK2: --partition Part00", kExitUsage, "", "vorsk: no partition \"Part00\" on DSK2:; DSK2: has none\n"},
      {"act part=Part00", kExitUsage, "", "vorsk: cannot do 'part=Part00': the control is hidden\n"},
      {"act save", kExitUsage, "", "vorsk: cannot do 'save': the control is disabled\n"},
      {"act store=DSK1: save store=DSK1:", kExitUsage, "", "the dialog has closed"},
      {"act store=DSK1: hidden save", kExitDone, "Saving hidden in NAND Flash to folder Storage Card", ""},
  };
  // Save closes the dialog, so any action after it is a usage error. A name without its colon,
  // such as DSK1, matches no store, and the message lists the stores that exist.
  for (const Case& c : cases) {
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    // 0x40000 × 1000 is 262,144,000 sectors; the box's 134217 MB equals that many 512-byte
    // sectors, 134,217,728,000 bytes, counted in millions and rounded down.
    d.stores[0].sectors = 0x40000 * 1000;  // too large for the card: the full dump is refused
    SimServices sim(std::move(d));
    const Result r = RunCli(sim, c.line);
    EXPECT_EQ(r.code, c.code) << c.line << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.line << "\n" << r.out;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.line << "\n" << r.err;
  }
}

// The injected CRC fault makes a read fail during the copy; the output then holds both the error
// box and "Done with errors.", and the run exits with kExitFailed.
TEST(Cli, DumpThatEndsWithErrorsExitsWithOne) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  d.faults = {{FaultOp::IoctlDiskRead, 3, ERROR_CRC}};
  SimServices sim(std::move(d));
  const Result r = RunCli(sim, "dump --store DSK1: --partition Part01");
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_NE(r.out.find("[Error]\nIOCTL_DISK_READ failed with error 23"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Done with errors."), std::string::npos);
}

// Only an image written byte for byte is known to take its range's size: then the dialog checks a partition
// against the free space too.
TEST(Cli, PlainImagesOfAPartitionAreCheckedAgainstTheFreeSpace) {
  // The dump needs 4,194,304 bytes against 3,500,000 free, which the box shows as 4 MB and 3 MB.
  // Only --sparse never without compression is refused up front; the other two start writing, yet
  // all three end with kExitFailed.
  struct Case {
    const char* options;
    bool refused;
  } cases[] = {
      {"--sparse never", true},
      {"--sparse never --compress zstd", false},
      {"--sparse auto", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    TempDir dir;
    SimDevice d = NandAndCard(dir);
    d.stores[0].partitions[1].sectors = 0x2000;  // 4,194,304 bytes
    d.folders[u"Storage Card"].freeBytes = 3500000;
    d.folders[u"ResidentFlash"].freeBytes = 0;
    SimServices sim(std::move(d));
    const Result r = RunCli(sim, std::string(c.options) + " dump --store DSK1: --partition Part01");
    EXPECT_EQ(r.code, kExitFailed);
    const bool refusal = r.out.find("You requested to dump 4 MB. \nMaximum available space 3 MB. \n") != std::string::npos;
    EXPECT_EQ(refusal, c.refused) << r.out;
    // A refused dump leaves the card's folder empty, while one that was allowed to start leaves
    // something in it.
    EXPECT_EQ(std::filesystem::is_empty(dir / "card"), c.refused);
  }
}

// AppendedLines returns true only when after is before followed by whole new lines after a line
// feed, and it sets added to those lines. A continued last line, changed or shorter or equal text,
// or an empty before all count as no append.
TEST(Cli, AppendedLines) {
  struct Case {
    const char* name;
    const char16_t* before;
    const char16_t* after;
    const char16_t* added;  // nullptr: not an append
  } cases[] = {
      {"one line added", u"Please wait...", u"Please wait...\nRead/Write", u"Read/Write"},
      {"two lines added", u"a\nb", u"a\nb\nc\nd", u"c\nd"},
      {"before ends with a line feed", u"a\n", u"a\nb", u"b"},
      {"an empty line added", u"a", u"a\n", u""},
      {"last line continued", u"Please wait", u"Please wait...", nullptr},
      {"text changed", u"Selected store:\tDSK1:", u"Selected store:\tDSK2:", nullptr},
      {"text shortened", u"a\nb", u"a", nullptr},
      {"same text", u"a", u"a", nullptr},
      {"nothing before", u"", u"a", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows whether the out-parameter was written: when the call returns false it
    // must keep "unchanged".
    CString added(u"unchanged");
    EXPECT_EQ(AppendedLines(c.before, c.after, added), c.added != nullptr);
    EXPECT_EQ(added, CString(c.added ? c.added : u"unchanged"));
  }
}

// A dump prints each panel once; the buffer-size line joins the panel it was added to.
TEST(Cli, DumpPrintsAddedPanelLinesOnly) {
  TempDir dir;
  SimServices sim(NandAndCard(dir));
  const Result r = RunCli(sim, "dump --store DSK1: --partition Part01");
  EXPECT_EQ(r.code, kExitDone);
  // The output must end with the dump's panel, then the buffer-size line joined to that same
  // panel, then the done box, each followed by a blank line.
  const std::string tail =
      "Saving partition Part01 to folder Storage Card\nFile name: DSK1_Part01_0_1048576.img\n\nPlease wait...\n"
      "Read/Write buffer size: 0x100000(1.2MB)\n\n[vorsk]\nDone\n\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  // find equal to rfind means "Saving partition" is printed exactly once, so a panel that grows is
  // not printed again in full.
  EXPECT_EQ(r.out.find("Saving partition"), r.out.rfind("Saving partition")) << r.out;
  EXPECT_NE(r.out.find("Stores found:\n"), std::string::npos) << r.out;
  // The store list and the selected store's panel follow each other, with one blank line between
  // them.
  EXPECT_NE(r.out.find(" Please select a store...\n\nStore:  DSK1:"), std::string::npos) << r.out;
}

// ProgressLine takes the fraction done, bytes written, seconds elapsed and bar width. A fraction
// of 0.5 on a 10-wide bar gives five #, and 50,000,000 bytes in 2 s gives 50.0 MB at 25.0 MB/s
// with 2 s to go. With no time elapsed, rate and time left are left off; a fraction of 2 shows as
// a full bar at 100 %, and 3,000,000,000 bytes as 3.00 GB.
TEST(Cli, ProgressLine) {
  EXPECT_EQ(ProgressLine(0.5, 50000000, 2.0, 10), "[#####     ]  50% 50.0 MB  25.0 MB/s  0:00:02 left");
  EXPECT_EQ(ProgressLine(0, 0, 0, 4), "[    ]   0% 0.0 MB");
  EXPECT_EQ(ProgressLine(2, 3000000000ull, 10, 4), "[####] 100% 3.00 GB  300.0 MB/s");
}

// The time left: in proportion to the range's fraction for a full copy; for a used-only copy, from the
// bytes still to read at the rate of those read so far, whatever share of the range is zeros.
TEST(Cli, TimeLeftComesFromTheBytesStillToRead) {
  // For a full copy, time left is elapsed × (1 − fraction) / fraction, so 2 × 0.5 / 0.5 = 2 s; −1
  // means it cannot be told yet. For a used-only copy, 10,000,000 bytes read in 2 s is 5 MB/s, so
  // 40,000,000 still to read takes 8 s whatever the fraction; nothing left gives 0, and nothing
  // read yet gives −1.
  struct Case {
    const char* name;
    double fraction, elapsed;
    std::optional<ReadAccount> account;
    double left;
  } cases[] = {
      {"full copy, half done", 0.5, 2, std::nullopt, 2},
      {"full copy, not started", 0, 2, std::nullopt, -1},
      {"full copy, no time yet", 0.5, 0, std::nullopt, -1},
      {"used only: 10 MB read in 2 s, 40 MB to read, though 90 % of the range is done", 0.9, 2,
       ReadAccount{10000000, 40000000}, 8},
      {"used only: the rest of the range is free blocks", 0.2, 5, ReadAccount{10000000, 0}, 0},
      {"used only: nothing read yet (the range began with free blocks)", 0.3, 1, ReadAccount{0, 5000000}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(SecondsLeft(c.fraction, c.elapsed, c.account), c.left);
  }
  // The rate still comes from all bytes written, 90 MB in 2 s giving 45.0 MB/s, while the 8 s left
  // comes from the account; when time left is −1 the "left" part is dropped.
  EXPECT_EQ(ProgressLine(0.9, 90000000, 2.0, 10, ReadAccount{10000000, 40000000}),
            "[######### ]  90% 90.0 MB  45.0 MB/s  0:00:08 left");
  EXPECT_EQ(ProgressLine(0.3, 30000000, 1.0, 10, ReadAccount{0, 5000000}), "[###       ]  30% 30.0 MB  30.0 MB/s");
}

// The dialog's bar moves after each block to the sectors copied before it: the line's percentage is the
// bytes written over the whole, so that it agrees with the byte count beside it.
TEST(Cli, ProgressPercentageCountsTheBytesWritten) {
  // The expected figures scale the bar by the bytes written before the last block. In the
  // second-block case, 1,048,576 bytes at position 1024 is 1024 bytes a step, so the range is 4096
  // × 1024 = 4,194,304 bytes and 2,097,152 written is 0.5. While the bar has not moved, or the
  // range is empty, the fraction and bytes shown are 0.
  struct Case {
    const char* name;
    int min, max, pos;
    std::uint64_t bytes, lastWrite;
    double fraction;
    std::uint64_t shown;
  } cases[] = {
      {"range set, nothing written", 0, 100, 0, 0, 0, 0, 0},
      {"first of four blocks written: the bar has not moved yet", 0, 4096, 0, 1048576, 1048576, 0, 0},
      {"second block written", 0, 4096, 1024, 2097152, 1048576, 0.5, 2097152},
      {"last block written", 0, 4096, 3072, 4194304, 1048576, 1, 4194304},
      {"a short last block", 0, 5000, 4096, 2560000, 512000, 1, 2560000},
      {"a range halved for the bar (shift 1)", 0, 2000000000, 1000000000, 2048000000000, 1024000000000, 1, 2048000000000},
      {"an empty range", 0, 0, 0, 512, 512, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgressFigures f = WrittenProgress(c.min, c.max, c.pos, c.bytes, c.lastWrite);
    EXPECT_DOUBLE_EQ(f.fraction, c.fraction);
    EXPECT_EQ(f.bytes, c.shown);
    // The range's bytes that a used-only copy's time left is counted against.
    if (c.fraction > 0) {
      // rangeBytes is the bytes shown over the fraction, rounded: in the second-block case,
      // 2,097,152 / 0.5 = 4,194,304.
      EXPECT_EQ(f.rangeBytes, static_cast<std::uint64_t>(c.shown / c.fraction + 0.5));
    }
  }
}

// VerifyImage returns 0 when the image matches the store from the given sector, 1 when it differs
// (including a shifted start or a range past the store's end), and 2 when the store or the image
// cannot be found, writing its reason to out.
TEST(Cli, VerifyComparesAnImageWithTheStore) {
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  SimServices sim(d);
  // good.img holds the store's bytes as VerifyImage finds them from sector 63, so starting at 64
  // shifts every byte and counts as a difference.
  const std::string good = StoreBytes(d, 0, 63, 100);
  { std::ofstream(dir / "good.img", std::ios::binary) << good; }
  std::string bad = good;
  // Flipping one bit at byte 1000 must make the report name byte 1000 of the image.
  bad[1000] ^= 1;
  { std::ofstream(dir / "bad.img", std::ios::binary) << bad; }
  std::ostringstream out;
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 63, dir / "good.img", out), 0);
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 64, dir / "good.img", out), 1);
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 63, dir / "bad.img", out), 1);
  EXPECT_NE(out.str().find("differs at byte 1000 of the image"), std::string::npos) << out.str();
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 0x40000 - 99, dir / "good.img", out), 1);  // runs past the store
  EXPECT_EQ(VerifyImage(sim, "DSK7:", 0, dir / "good.img", out), 2);
  EXPECT_NE(out.str().find("verify: no store \"DSK7:\"; stores: DSK1:, DSK2:\n"), std::string::npos) << out.str();
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 0, dir / "missing.img", out), 2);
  EXPECT_EQ(sim.OpenHandles(), 0u);
}

// Without --start, the first sector comes from the report beside the image, and the output says so; a
// piece's name stands for its set, and the set's report is found by it.
TEST(Cli, VerifyTakesTheStartFromTheReportAndPieceNamesForTheirSet) {
  // VerifyStart finds the report by the set's name, so both p.img.000 and p.img lead to
  // p.img.json. A device other than the report's only adds a note, and the start still comes from
  // the report; with no report it starts at sector 0 and names the file it looked for.
  TempDir dir;
  SimDevice d = NandAndCard(dir);
  SimServices sim(d);
  const std::string bytes = StoreBytes(d, 0, 63, 100);
  { std::ofstream(dir / "p.img.000", std::ios::binary) << bytes.substr(0, 30000); }
  { std::ofstream(dir / "p.img.001", std::ios::binary) << bytes.substr(30000); }
  { std::ofstream(dir / "p.img.json") << R"({"source": {"device": "DSK1:"}, "firstSector": 63})"; }
  { std::ofstream(dir / "q.img", std::ios::binary) << bytes; }

  struct Case {
    const char* name;
    std::string image, device;
    std::uint64_t start;
    std::string said;
  } cases[] = {
      {"the report's first sector", dir / "p.img.000", "DSK1:", 63,
       "verify: from sector 63 on, the first sector its report " + dir / "p.img.json" + " names\n"},
      {"the set's name finds the same report", dir / "p.img", "DSK1:", 63, "the first sector its report"},
      {"a report of another store is pointed out", dir / "p.img.001", "DSK2:", 63,
       "verify: note: the report says the image was copied from DSK1:, not from DSK2:\n"},
      {"no report: sector 0, said so", dir / "q.img", "DSK1:", 0,
       "verify: no report beside the image (" + dir / "q.img.json" + ") names its first sector: from sector 0 on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream said;
    EXPECT_EQ(VerifyStart(c.image, c.device, said), c.start);
    EXPECT_NE(said.str().find(c.said), std::string::npos) << said.str();
  }
  std::ostringstream out;
  // Given one piece, VerifyImage compares the whole set: 30,000 + 21,200 bytes, the 51,200 it
  // reports as identical.
  EXPECT_EQ(VerifyImage(sim, "DSK1:", 63, dir / "p.img.001", out), 0) << out.str();
  EXPECT_NE(out.str().find("verify: identical: 51200 bytes"), std::string::npos) << out.str();
}
