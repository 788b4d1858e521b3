// Image verification: the image in any of its forms, read past the page cache, against the store's sectors
// or its report.
#include "front/verify.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <vector>

#include "front/headless_run.h"
#include "front/image_stream.h"
#include "output/piece_names.h"
#include "output/sha256.h"
#include "rescue/zero_ranges.h"
#include "storage/record_text.h"
#include "blockmap/block_map_text.h"

namespace {

// Reads past the cache take buffers aligned to the page; aligned new is the same on every platform.
constexpr std::align_val_t kReadAlignment{4096};
struct AlignedDelete {
  void operator()(BYTE* block) const { ::operator delete(block, kReadAlignment); }
};

// `path` without `tail`, where it ends in it.
std::string Without(std::string path, const std::string& tail) {
  if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
    path.resize(path.size() - tail.size());
  return path;
}

// The name its rescue map goes by: a compressed image's without ".zst".
std::string MapBase(const std::string& imagePath) { return Without(imagePath, ".zst"); }

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Where the report of an image lies: IMAGE.json, also for IMAGE.zst or a piece IMAGE.000; IMAGE.json.part
// for the IMAGE.part of a dump that did not finish.
std::string ReportPath(const std::string& imagePath) {
  const std::string set = PieceSetName(imagePath);
  const std::string name = set.empty() ? imagePath : set;
  const bool unfinished = EndsWith(name, ".part");
  return Without(Without(name, ".part"), ".zst") + (unfinished ? ".json.part" : ".json");
}

// The report beside an image; null when there is none that parses.
nlohmann::json ReportOf(const std::string& imagePath) {
  std::ifstream in(ReportPath(imagePath));
  if (!in) return nullptr;
  return nlohmann::json::parse(in, nullptr, false);
}

// Fills `buffer` with `length` bytes of the image; false with the reason said on `out`.
bool ReadImage(ImageStream& image, std::uint64_t at, char* buffer, std::size_t length, std::ostream& out) {
  for (std::size_t got = 0; got < length;) {
    const long long n = image.Read(buffer + got, length - got);
    if (n < 0) {
      out << "verify: reading the image at byte " << at + got << " failed: " << image.Error() << "\n";
      return false;
    }
    if (n == 0) {
      out << "verify: the image ended at byte " << at + got << " while it was read\n";
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The part of [from, from + length) of the image that a rescue filled with zeros, or {0, 0}.
MapBlock ZerosIn(const std::vector<MapBlock>& zeros, std::uint64_t from, std::uint64_t length) {
  for (const MapBlock& z : zeros) {
    const std::uint64_t begin = std::max(z.pos, from), end = std::min(z.pos + z.size, from + length);
    if (begin < end) return {begin, end - begin, MapStatus::Bad};
  }
  return {};
}

// Opens the image for reading past the cache, or says why it cannot be read.
bool OpenImage(ImageStream& image, const std::string& imagePath, std::ostream& out) {
  std::string why;
  if (image.Open(imagePath, why)) return true;
  out << "verify: cannot read " << imagePath << ": " << why << "\n";
  return false;
}

// The blocks of a used-only image that its block map (IMAGE.bmap) leaves out: they were not read from the
// store and are zeros in the image. Empty when there is no map; false with the reason when it is unusable.
bool UnmappedRanges(const std::string& imagePath, std::uint64_t imageBytes, std::vector<MapBlock>& unmapped,
                    std::string& mapPath, std::string& error) {
  mapPath = MapBase(imagePath) + ".bmap";
  std::ifstream in(mapPath, std::ios::binary);
  if (!in) return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BlockMapFile map;
  if (!ParseBlockMap(text, map, error)) {
    error = mapPath + ": " + error;
    return false;
  }
  if (map.imageBytes != imageBytes) {
    error = mapPath + " maps " + std::to_string(map.imageBytes) + " bytes, the image holds " + std::to_string(imageBytes);
    return false;
  }
  const std::uint64_t block = map.blockBytes;
  std::uint64_t next = 0;
  std::vector<MappedRange> ranges = map.ranges;
  ranges.push_back({(imageBytes + block - 1) / block, 0, {}});
  for (const MappedRange& r : ranges) {
    const std::uint64_t from = next * block;
    const std::uint64_t to = std::min(r.first * block, imageBytes);
    if (from < to) unmapped.push_back({from, to - from, MapStatus::Bad});
    next = r.last + 1;
  }
  return true;
}

}  // namespace

int VerifyImage(StorageServices& sys, const std::string& device, std::uint64_t startSector,
                const std::string& imagePath, std::ostream& out) {
  const CString name = CString::FromUtf8(device);
  STOREINFO info{};
  info.cbSize = sizeof(info);
  DWORD sectorSize = 0;
  std::uint64_t sectors = 0;
  bool found = false;
  std::vector<CString> names;  // every store's, for a name that is none of them
  const HANDLE search = sys.FindFirstStore(&info);
  if (search != 0 && search != INVALID_HANDLE_VALUE) {
    do {
      names.push_back(FieldText(info.szDeviceName));
      if (!found && names.back() == name) {
        found = true;
        sectorSize = info.dwBytesPerSector;
        sectors = info.snNumSectors;
      }
    } while (sys.FindNextStore(search, &info));
    sys.FindCloseStore(search);
  }
  if (!found) {
    out << "verify: " << NoSuchName("store", device, names, "") << "\n";
    return 2;
  }
  if (sectorSize == 0 || sectorSize % 512 != 0 || sectorSize > (1u << 20)) {
    out << "verify: " << device << " has sectors of " << sectorSize << " bytes, which cannot be compared\n";
    return 2;
  }
  ImageStream image;
  if (!OpenImage(image, imagePath, out)) return 2;
  // A compressed image's size is what it decompresses to: an image that does not is a difference.
  std::uint64_t imageBytes = 0;
  if (!image.Size(imageBytes)) {
    out << "verify: " << image.Error() << "\n";
    return 1;
  }
  // The range the image should hold: its report's, when it has one; an image cut short is a difference.
  nlohmann::json report = ReportOf(imagePath);  // not const: a key the file lacks reads as null
  if (report.is_object() && report.value("outcome", "") == "done" && report["byteCount"].is_number_unsigned() &&
      report["byteCount"].get<std::uint64_t>() != imageBytes) {
    out << "verify: the image holds " << imageBytes << " bytes, its report says " << report["byteCount"].get<std::uint64_t>()
        << ": differs from byte " << std::min<std::uint64_t>(imageBytes, report["byteCount"].get<std::uint64_t>()) << " on\n";
    return 1;
  }
  if (imageBytes == 0) {
    out << "verify: the image is empty: it holds none of the store's sectors\n";
    return 1;
  }
  if (imageBytes % sectorSize != 0 || startSector > sectors || imageBytes / sectorSize > sectors - startSector) {
    out << "verify: the image (" << imageBytes << " bytes) is not whole sectors inside the store\n";
    return 1;
  }
  // The storage manager numbers sectors with 32 bits: a range beyond them cannot be read, never wrapped.
  if (startSector + imageBytes / sectorSize - 1 > 0xFFFFFFFFull) {
    out << "verify: sectors above 4294967295 cannot be read (from sector " << startSector << ")\n";
    return 2;
  }
  // Sectors that a rescue could not read hold zeros in the image: they are checked for zeros, not read.
  std::string mapError;
  const std::vector<MapBlock> zeros = ZeroFilledRanges(MapBase(imagePath), mapError);
  if (!mapError.empty()) {
    out << "verify: " << mapError << "\n";
    return 2;
  }
  // A used-only image: what its block map leaves out was never read from the store and is zeros in the
  // image; it is checked for zeros, and only the mapped ranges are compared with the store.
  std::vector<MapBlock> unmapped;
  std::string blockMapPath;
  if (!UnmappedRanges(imagePath, imageBytes, unmapped, blockMapPath, mapError)) {
    out << "verify: " << mapError << "\n";
    return 2;
  }
  std::vector<MapBlock> notRead = zeros;
  notRead.insert(notRead.end(), unmapped.begin(), unmapped.end());
  std::sort(notRead.begin(), notRead.end(), [](const MapBlock& a, const MapBlock& b) { return a.pos < b.pos; });
  // The store too is read as it is on the medium, not as the page cache remembers it.
  const HANDLE store = sys.CreateFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_SYSTEM | FILE_FLAG_NO_BUFFERING);
  if (store == 0 || store == INVALID_HANDLE_VALUE) {
    out << "verify: cannot open " << device << " (error " << sys.GetLastError() << ")\n";
    return 1;
  }
  const DWORD blockSectors = (1u << 20) / sectorSize;
  // Aligned for reads past the cache, which take no other buffer.
  const std::size_t blockBytes = std::size_t{blockSectors} * sectorSize;
  const std::unique_ptr<BYTE, AlignedDelete> storeBlock(
      static_cast<BYTE*>(::operator new(blockBytes, kReadAlignment, std::nothrow)));
  if (!storeBlock) {
    out << "verify: no memory for a block of " << blockBytes << " bytes\n";
    sys.CloseHandle(store);
    return 2;
  }
  BYTE* const fromStore = storeBlock.get();
  std::vector<char> fromImage(blockBytes);
  int result = 0;
  for (std::uint64_t done = 0; done < imageBytes && result == 0;) {
    std::uint64_t count = std::min<std::uint64_t>(blockSectors, (imageBytes - done) / sectorSize);
    const MapBlock zero = ZerosIn(notRead, done, count * sectorSize);
    if (zero.size != 0 && zero.pos == done) {
      const std::size_t checked = static_cast<std::size_t>(std::min<std::uint64_t>(zero.size, fromImage.size()));
      if (!ReadImage(image, done, fromImage.data(), checked, out)) {
        result = 1;
        break;
      }
      const auto end = fromImage.begin() + static_cast<std::ptrdiff_t>(checked);
      const auto nonzero = std::find_if(fromImage.begin(), end, [](char c) { return c != 0; });
      if (nonzero != end) {
        out << "verify: byte " << done + static_cast<std::uint64_t>(nonzero - fromImage.begin())
            << " of the image should be zero: its map has it as "
            << (ZerosIn(zeros, done, checked).size != 0 ? "unreadable" : "not read (a free block)") << "\n";
        result = 1;
        break;
      }
      done += checked;
      continue;
    }
    if (zero.size != 0) count = (zero.pos - done) / sectorSize;  // up to the zeros
    SG_REQ request{};
    request.sr_start = static_cast<DWORD>(startSector + done / sectorSize);
    request.sr_num_sec = static_cast<DWORD>(count);
    request.sr_num_sg = 1;
    request.sr_sglist[0].sb_buf = fromStore;
    request.sr_sglist[0].sb_len = static_cast<DWORD>(count * sectorSize);
    DWORD returned = 0;
    if (!sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &returned)) {
      out << "verify: reading sector " << request.sr_start << " failed (error " << sys.GetLastError() << ")\n";
      result = 1;
      break;
    }
    const std::size_t length = static_cast<std::size_t>(count * sectorSize);
    if (!ReadImage(image, done, fromImage.data(), length, out)) {
      result = 1;
      break;
    }
    for (std::size_t i = 0; i < length; ++i) {
      if (static_cast<BYTE>(fromImage[i]) == fromStore[i]) continue;
      std::size_t end = i;
      while (end < length && static_cast<BYTE>(fromImage[end]) != fromStore[end]) ++end;
      out << "verify: differs at byte " << done + i << " of the image (bytes " << done + i << " to " << done + end - 1
          << " differ; sector " << startSector + (done + i) / sectorSize << " of " << device << ")\n";
      result = 1;
      break;
    }
    done += length;
  }
  sys.CloseHandle(store);
  if (result == 0 && !zeros.empty()) {
    std::uint64_t zeroBytes = 0;
    for (const MapBlock& z : zeros) zeroBytes += z.size;
    out << "verify: identical but for " << zeroBytes / sectorSize << " sectors in " << zeros.size()
        << " ranges that could not be read and are zeros in the image (" << MapBase(imagePath) << ".map), from sector "
        << startSector + zeros.front().pos / sectorSize << " on\n";
    return 1;
  }
  if (result == 0 && !unmapped.empty()) {
    std::uint64_t skipped = 0;
    for (const MapBlock& u : unmapped) skipped += u.size;
    out << "verify: identical in the ranges " << blockMapPath << " maps: " << imageBytes - skipped << " bytes of "
        << imagePath << " and " << device << " from sector " << startSector << "; the other " << skipped
        << " bytes were not read in the dump (blocks the file systems mark free) and are zeros in the image\n";
    return 0;
  }
  if (result == 0)
    out << "verify: identical: " << imageBytes << " bytes of " << imagePath << " and " << device << " from sector "
        << startSector << "\n";
  return result;
}

std::uint64_t VerifyStart(const std::string& imagePath, const std::string& device, std::ostream& out) {
  nlohmann::json report = ReportOf(imagePath);  // not const: a key the file lacks reads as null
  if (!report.is_object() || !report["firstSector"].is_number_unsigned()) {
    out << "verify: no report beside the image (" << ReportPath(imagePath)
        << ") names its first sector: from sector 0 on (--start SECTOR names another)\n";
    return 0;
  }
  const std::uint64_t first = report["firstSector"].get<std::uint64_t>();
  out << "verify: from sector " << first << " on, the first sector its report " << ReportPath(imagePath) << " names\n";
  nlohmann::json& source = report["source"];
  if (source.is_object() && source["device"].is_string() && source["device"].get<std::string>() != device)
    out << "verify: note: the report says the image was copied from " << source["device"].get<std::string>()
        << ", not from " << device << "\n";
  return first;
}

int VerifyAgainstReport(const std::string& imagePath, std::ostream& out) {
  nlohmann::json report = ReportOf(imagePath);  // not const: a key the file lacks reads as null
  // IMAGE.part holds what a dump copied before it stopped: data, not an image.
  if (EndsWith(imagePath, ".part")) {
    out << "verify: " << imagePath << " is the data of a dump that did not finish: it is not an image";
    if (report.is_object() && report["outcome"].is_string()) {
      out << " (" << report["outcome"].get<std::string>();
      if (report["failedOperation"].is_string()) out << ": " << report["failedOperation"].get<std::string>();
      if (report["error"].is_string()) out << " " << report["error"].get<std::string>();
      if (report["byteCount"].is_number_unsigned()) out << "; " << report["byteCount"].get<std::uint64_t>() << " bytes copied";
      out << ")";
    }
    out << "\n";
    return 1;
  }
  if (!report.is_object() || !report["byteCount"].is_number_unsigned()) {
    out << "verify: no report beside " << imagePath << " (IMAGE.json) to check it against\n";
    return 2;
  }
  if (!report["sha256"].is_string()) {
    out << "verify: the report of " << imagePath << " holds no SHA-256 (dumped with --hash none)\n";
    return 2;
  }
  ImageStream image;
  if (!OpenImage(image, imagePath, out)) return 2;
  const std::uint64_t expected = report["byteCount"].get<std::uint64_t>();
  Sha256 hash;
  std::vector<char> buffer(std::size_t{8} << 20);
  std::uint64_t done = 0;
  for (;;) {
    const long long n = image.Read(buffer.data(), buffer.size());
    if (n < 0) {
      out << "verify: reading the image at byte " << done << " failed: " << image.Error() << "\n";
      return 1;
    }
    if (n == 0) break;
    hash.Update(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  const std::string digest = hash.HexDigest();
  const std::string wanted = report["sha256"].get<std::string>();
  out << "verify: " << imagePath << ": " << done << " bytes, SHA-256 " << digest << "\n";
  if (done != expected || digest != wanted) {
    out << "verify: differs from its report: " << expected << " bytes, SHA-256 " << wanted << "\n";
    return 1;
  }
  // A rescued image holds zeros where the source could not be read: identical to its report, not to the source.
  std::uint64_t zeroSectors = 0, zeroRanges = 0;
  if (report["unreadableRanges"].is_array()) {
    for (nlohmann::json& range : report["unreadableRanges"]) {
      if (!range.is_object() || !range["count"].is_number_unsigned()) continue;
      zeroSectors += range["count"].get<std::uint64_t>();
      ++zeroRanges;
    }
  }
  if (zeroSectors != 0) {
    out << "verify: identical to its report, but for " << zeroSectors << " sectors in " << zeroRanges
        << " ranges that could not be read and are zeros in the image\n";
    return 1;
  }
  out << "verify: identical to its report\n";
  return 0;
}
