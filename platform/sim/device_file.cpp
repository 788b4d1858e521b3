// The device-file reader: strict JSON to SimDevice, refusing unknown keys and values out of range.
#include "platform/sim/device_file.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// BadFile is thrown by every check in this file and caught only in ParseDeviceFile. There `key` is
// quoted before `reason`.
struct BadFile {
  std::string key;
  std::string reason;
};

// Keys are checked against the allowed set and extra keys are refused. At the root `where` is
// empty, so an unknown "foo" reads as 'foo'; deeper down it reads as, for example,
// 'stores[0].foo'.
void AllowOnly(const json& object, const std::string& where, const std::set<std::string>& keys) {
  if (!object.is_object()) throw BadFile{where, "must be an object"};
  for (const auto& [key, value] : object.items()) {
    if (!keys.count(key)) throw BadFile{where.empty() ? key : where + "." + key, "is not a known key"};
  }
}

// `max` is inclusive. JSON parses only non-negative integers as unsigned, so -1, 1.5 and "7" are
// all refused.
std::uint64_t Number(const json& value, const std::string& key, std::uint64_t max) {
  // Whole numbers of zero and more parse as unsigned; anything else is refused.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
    throw BadFile{key, "must be a whole number from 0 to " + std::to_string(max)};
  return value.get<std::uint64_t>();
}

std::string Text(const json& value, const std::string& key) {
  if (!value.is_string()) throw BadFile{key, "must be a text"};
  return value.get<std::string>();
}

bool Flag(const json& value, const std::string& key) {
  if (!value.is_boolean()) throw BadFile{key, "must be true or false"};
  return value.get<bool>();
}

// Relative paths are joined to `baseDir` and normalized. For example, baseDir "/d/devs" with
// "../img.bin" gives "/d/img.bin". An empty path is returned unchanged, for callers to reject or
// treat as none.
std::string Resolve(const std::string& baseDir, const std::string& path) {
  if (path.empty()) return path;
  std::filesystem::path p(path);
  return p.is_absolute() ? path : (std::filesystem::path(baseDir) / p).lexically_normal().string();
}

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

// A GUID partition table; a store without "partitions" gets one per entry (its name and sector count).
SimGpt ReadGptKey(const json& j, const std::string& at, SimStore& s) {
  // ReadStore reads the image and the boot record before this key, so the two checks below see
  // their final values.
  AllowOnly(j, at, {"entries", "damagePrimary", "damageBackup"});
  if (!s.image.empty()) throw BadFile{at, "is for generated contents only, not with an image"};
  if (!s.bootRecord.empty()) throw BadFile{at, "replaces sector 0: it cannot go with 'bootRecord'"};
  // An empty result from GptSectors for a table with no entries counts as no room for the two
  // table copies.
  if (s.bytesPerSector < 512 || GptSectors({}, s.bytesPerSector, s.sectors).empty())
    throw BadFile{at, "needs a store of 512-byte or larger sectors with room for both copies of the table"};
  SimGpt gpt;
  if (j.contains("damagePrimary")) gpt.damagePrimary = Flag(j["damagePrimary"], at + ".damagePrimary");
  if (j.contains("damageBackup")) gpt.damageBackup = Flag(j["damageBackup"], at + ".damageBackup");
  if (j.contains("entries")) {
    const json& entries = j["entries"];
    if (!entries.is_array()) throw BadFile{at + ".entries", "must be a list"};
    if (entries.size() > kSimGptEntries) throw BadFile{at + ".entries", "holds at most 128 entries"};
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string eat = at + ".entries[" + std::to_string(i) + "]";
      AllowOnly(entries[i], eat, {"name", "type", "first", "sectors"});
      SimGptEntry e;
      if (entries[i].contains("name")) e.name = CString::FromUtf8(Text(entries[i]["name"], eat + ".name"));
      if (!entries[i].contains("type")) throw BadFile{eat + ".type", "is missing"};
      if (!GuidFromText(Text(entries[i]["type"], eat + ".type"), e.typeGuid))
        throw BadFile{eat + ".type", "must be a GUID such as 0FC63DAF-8483-4772-8E79-3D69D8477DE4"};
      if (!entries[i].contains("first")) throw BadFile{eat + ".first", "is missing"};
      e.first = Number(entries[i]["first"], eat + ".first", kU64);
      if (!entries[i].contains("sectors")) throw BadFile{eat + ".sectors", "is missing"};
      e.sectors = Number(entries[i]["sectors"], eat + ".sectors", kU64);
      // The sum is checked for wrapping as well as for the store's end. For example, with 1000
      // sectors, first 990 and 10 sectors ends at 1000 and passes, but 11 sectors is refused.
      if (e.sectors == 0 || e.first + e.sectors > s.sectors || e.first + e.sectors < e.first)
        throw BadFile{eat + ".sectors", "must be 1 or more, and the entry must end on the store"};
      gpt.entries.push_back(e);
    }
  }
  // Partitions derived from the table get the entry's name and size, an empty file system and type
  // 0. Explicit "partitions" win.
  if (s.partitions.empty()) {
    for (const SimGptEntry& e : gpt.entries) s.partitions.push_back({e.name, CString(), 0, e.sectors});
  }
  return gpt;
}

SimStore ReadStore(const json& j, const std::string& at, const std::string& baseDir) {
  AllowOnly(j, at, {"device", "name", "profile", "bytesPerSector", "sectors", "partitionCount", "partitions",
                    "bootRecord", "gpt", "image", "badSectors", "removable"});
  // The keys are read in a fixed order, whatever their order in the file. The image and sector
  // size come before "sectors", which may depend on them.
  SimStore s;
  if (!j.contains("device")) throw BadFile{at + ".device", "is missing"};
  s.device = CString::FromUtf8(Text(j["device"], at + ".device"));
  if (j.contains("name")) s.name = CString::FromUtf8(Text(j["name"], at + ".name"));
  if (j.contains("profile")) s.profile = CString::FromUtf8(Text(j["profile"], at + ".profile"));
  if (j.contains("bytesPerSector")) s.bytesPerSector = static_cast<DWORD>(Number(j["bytesPerSector"], at + ".bytesPerSector", kU32));
  if (j.contains("image")) s.image = Resolve(baseDir, Text(j["image"], at + ".image"));
  if (j.contains("removable")) s.removable = Flag(j["removable"], at + ".removable");
  if (j.contains("sectors")) {
    // An explicit "sectors" wins, even over an image's size.
    s.sectors = Number(j["sectors"], at + ".sectors", kU64);
  } else if (!s.image.empty() && s.bytesPerSector > 0) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(s.image, ec);
    if (ec) throw BadFile{at + ".image", "cannot be read: " + ec.message()};
    // Any partial sector is dropped. For example, 1,000,000 bytes at 512 bytes per sector gives
    // 1953 sectors, and the last 64 bytes are ignored.
    s.sectors = size / s.bytesPerSector;
  } else {
    throw BadFile{at + ".sectors", "is missing"};
  }
  if (j.contains("partitions")) {
    const json& parts = j["partitions"];
    if (!parts.is_array()) throw BadFile{at + ".partitions", "must be a list"};
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string pat = at + ".partitions[" + std::to_string(i) + "]";
      AllowOnly(parts[i], pat, {"name", "fileSystem", "type", "sectors"});
      SimPartition p;
      if (parts[i].contains("name")) p.name = CString::FromUtf8(Text(parts[i]["name"], pat + ".name"));
      if (parts[i].contains("fileSystem")) p.fileSystem = CString::FromUtf8(Text(parts[i]["fileSystem"], pat + ".fileSystem"));
      // Partition keys are all optional. A missing key keeps SimPartition's default.
      if (parts[i].contains("type")) p.type = static_cast<BYTE>(Number(parts[i]["type"], pat + ".type", 255));
      if (parts[i].contains("sectors")) p.sectors = Number(parts[i]["sectors"], pat + ".sectors", kU64);
      s.partitions.push_back(p);
    }
  }
  if (j.contains("partitionCount")) s.partitionCount = static_cast<DWORD>(Number(j["partitionCount"], at + ".partitionCount", kU32));
  if (j.contains("bootRecord")) {
    const json& entries = j["bootRecord"];
    if (!entries.is_array()) throw BadFile{at + ".bootRecord", "must be a list"};
    if (entries.size() > 4) throw BadFile{at + ".bootRecord", "holds at most four entries"};
    // This check comes after the size check, so an over-long list is refused first, even with an
    // image.
    if (!s.image.empty()) throw BadFile{at + ".bootRecord", "is for generated contents only, not with an image"};
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string eat = at + ".bootRecord[" + std::to_string(i) + "]";
      AllowOnly(entries[i], eat, {"type", "start", "sectors"});
      // Missing fields stay 0. Type is capped at 255, start and sectors at 32 bits.
      BootEntry e{0, 0, 0};
      if (entries[i].contains("type")) e.type = static_cast<DWORD>(Number(entries[i]["type"], eat + ".type", 255));
      if (entries[i].contains("start")) e.start = static_cast<DWORD>(Number(entries[i]["start"], eat + ".start", kU32));
      if (entries[i].contains("sectors")) e.sectors = static_cast<DWORD>(Number(entries[i]["sectors"], eat + ".sectors", kU32));
      s.bootRecord.push_back(e);
    }
  }
  if (j.contains("badSectors")) {
    const json& ranges = j["badSectors"];
    if (!ranges.is_array()) throw BadFile{at + ".badSectors", "must be a list"};
    for (size_t i = 0; i < ranges.size(); ++i) {
      const std::string bat = at + ".badSectors[" + std::to_string(i) + "]";
      AllowOnly(ranges[i], bat, {"first", "count", "readableAfter"});
      SimBadRange r;
      if (!ranges[i].contains("first")) throw BadFile{bat + ".first", "is missing"};
      r.first = Number(ranges[i]["first"], bat + ".first", kU64);
      // Capping `count` at kU64 - first keeps first + count from wrapping. For example, first =
      // kU64 - 1 allows a count of 1 only. Without "count", one sector is bad.
      r.count = ranges[i].contains("count") ? Number(ranges[i]["count"], bat + ".count", kU64 - r.first) : 1;
      if (r.count == 0) throw BadFile{bat + ".count", "must be at least 1"};
      if (ranges[i].contains("readableAfter")) r.readableAfter = Number(ranges[i]["readableAfter"], bat + ".readableAfter", kU64);
      s.badSectors.push_back(r);
    }
  }
  // "gpt" is read last, because its checks need the image, the boot record and the partitions
  // already read.
  if (j.contains("gpt")) s.gpt = ReadGptKey(j["gpt"], at + ".gpt", s);
  return s;
}

}  // namespace

bool ParseDeviceFile(const std::string& text, const std::string& baseDir, const std::string& name,
                     SimDevice& device, std::string& error, bool createFolders) {
  // The device is reset up front. On failure it keeps whatever was read before the bad key.
  device = SimDevice{};
  try {
    const json root = json::parse(text);
    // Every top-level key is optional, so "{}" gives an empty device.
    AllowOnly(root, "", {"stores", "registry", "folders", "availVirtual", "readDelayMs", "faults"});
    if (root.contains("stores")) {
      const json& stores = root["stores"];
      if (!stores.is_array()) throw BadFile{"stores", "must be a list"};
      for (size_t i = 0; i < stores.size(); ++i)
        device.stores.push_back(ReadStore(stores[i], "stores[" + std::to_string(i) + "]", baseDir));
    }
    if (root.contains("registry")) {
      const json& registry = root["registry"];
      if (!registry.is_object()) throw BadFile{"registry", "must be an object"};
      for (const auto& [profile, folder] : registry.items()) {
        const std::string at = "registry." + profile;
        if (folder.is_null()) {
          // A null maps the profile to no folder, while a text names one. Keys are converted from
          // UTF-8 like every other text.
          device.registry[CString::FromUtf8(profile).str()] = std::nullopt;
        } else {
          device.registry[CString::FromUtf8(profile).str()] = CString::FromUtf8(Text(folder, at));
        }
      }
    }
    if (root.contains("folders")) {
      const json& folders = root["folders"];
      if (!folders.is_object()) throw BadFile{"folders", "must be an object"};
      for (const auto& [folderName, entry] : folders.items()) {
        const std::string at = "folders." + folderName;
        AllowOnly(entry, at, {"path", "totalBytes", "freeBytes"});
        SimFolder f;
        if (!entry.contains("path")) throw BadFile{at + ".path", "is missing"};
        f.path = Resolve(baseDir, Text(entry["path"], at + ".path"));
        // After Resolve, an empty "path" stays empty, so it is refused here.
        if (f.path.empty()) throw BadFile{at + ".path", "must not be empty"};
        if (entry.contains("totalBytes")) f.totalBytes = Number(entry["totalBytes"], at + ".totalBytes", kU64);
        if (entry.contains("freeBytes")) f.freeBytes = Number(entry["freeBytes"], at + ".freeBytes", kU64);
        if (createFolders) {
          std::error_code ec;
          // Folders are created only when the caller asks. A folder that cannot be created fails
          // the whole file.
          std::filesystem::create_directories(f.path, ec);
          if (ec) throw BadFile{at + ".path", "cannot be created: " + ec.message()};
        }
        device.folders[CString::FromUtf8(folderName).str()] = f;
      }
    }
    if (root.contains("availVirtual")) device.availVirtual = static_cast<DWORD>(Number(root["availVirtual"], "availVirtual", kU32));
    // The delay is capped at 60000 ms.
    if (root.contains("readDelayMs")) device.readDelayMs = static_cast<DWORD>(Number(root["readDelayMs"], "readDelayMs", 60000));
    if (root.contains("faults")) {
      const json& faults = root["faults"];
      if (!faults.is_array()) throw BadFile{"faults", "must be a list"};
      for (size_t i = 0; i < faults.size(); ++i) {
        const std::string at = "faults[" + std::to_string(i) + "]";
        AllowOnly(faults[i], at, {"op", "call", "error", "persistent", "short"});
        SimFault f;
        if (!faults[i].contains("op")) throw BadFile{at + ".op", "is missing"};
        const std::string op = Text(faults[i]["op"], at + ".op");
        const std::optional<FaultOp> known = FaultOpFromName(op);
        if (!known) throw BadFile{at + ".op", "is not an operation that can fail: " + op};
        f.op = *known;
        if (faults[i].contains("call")) f.call = Number(faults[i]["call"], at + ".call", kU64);
        // The check runs whether or not "call" was given, so the default also has to pass it.
        if (f.call == 0) throw BadFile{at + ".call", "counts from 1"};
        if (faults[i].contains("error")) f.error = static_cast<DWORD>(Number(faults[i]["error"], at + ".error", kU32));
        if (faults[i].contains("persistent")) f.persistent = Flag(faults[i]["persistent"], at + ".persistent");
        if (faults[i].contains("short")) f.shortWrite = Flag(faults[i]["short"], at + ".short");
        // The check runs after both keys are read, so the key order within the fault does not
        // matter.
        if (f.shortWrite && f.op != FaultOp::WriteFile) throw BadFile{at + ".short", "applies to WriteFile only"};
        device.faults.push_back(f);
      }
    }
  } catch (const BadFile& bad) {
    // For example, "dev.json: 'stores[0].sectors' is missing". A key-less error drops the quotes.
    error = name + ": " + (bad.key.empty() ? "" : "'" + bad.key + "' ") + bad.reason;
    return false;
  } catch (const json::exception& e) {
    error = name + ": not valid JSON: " + e.what();
    return false;
  }
  return true;
}

bool LoadDeviceFile(const std::string& path, SimDevice& device, std::string& error) {
  // The file is read whole in binary, so its bytes reach the JSON parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::string baseDir = std::filesystem::path(path).parent_path().string();
  // A bare file name such as "dev.json" has no parent, so relative paths resolve against ".".
  return ParseDeviceFile(text.str(), baseDir.empty() ? "." : baseDir, path, device, error);
}
