// Image verification: the image is read in blocks and compared with the store's sectors.
#include "front/verify.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "rescue/zero_ranges.h"
#include "storage/record_text.h"

namespace {

// The part of [from, from + length) of the image that a rescue filled with zeros, or {0, 0}.
MapBlock ZerosIn(const std::vector<MapBlock>& zeros, std::uint64_t from, std::uint64_t length) {
  for (const MapBlock& z : zeros) {
    const std::uint64_t begin = std::max(z.pos, from), end = std::min(z.pos + z.size, from + length);
    if (begin < end) return {begin, end - begin, MapStatus::Bad};
  }
  return {};
}

}  // namespace

int VerifyImage(StorageServices& sys, const std::string& device, std::uint64_t startSector,
                const std::string& imagePath, std::ostream& out) {
  const CString name = CString::FromUtf8(device);
  STOREINFO info{};
  info.cbSize = sizeof(info);
  DWORD sectorSize = 0;
  std::uint64_t sectors = 0;
  const HANDLE search = sys.FindFirstStore(&info);
  if (search != 0 && search != INVALID_HANDLE_VALUE) {
    do {
      if (FieldText(info.szDeviceName) == name) {
        sectorSize = info.dwBytesPerSector;
        sectors = info.snNumSectors;
      }
    } while (sectorSize == 0 && sys.FindNextStore(search, &info));
    sys.FindCloseStore(search);
  }
  if (sectorSize == 0 || sectorSize % 512 != 0 || sectorSize > (1u << 20)) {
    out << "verify: no store named " << device << " with a usable sector size\n";
    return 2;
  }
  std::ifstream image(imagePath, std::ios::binary | std::ios::ate);
  if (!image) {
    out << "verify: cannot read " << imagePath << "\n";
    return 2;
  }
  const auto imageBytes = static_cast<std::uint64_t>(image.tellg());
  image.seekg(0);
  if (imageBytes % sectorSize != 0 || startSector + imageBytes / sectorSize > sectors) {
    out << "verify: the image (" << imageBytes << " bytes) is not whole sectors inside the store\n";
    return 1;
  }
  // Sectors that a rescue could not read hold zeros in the image: they are checked for zeros, not read.
  std::string mapError;
  const std::vector<MapBlock> zeros = ZeroFilledRanges(imagePath, mapError);
  if (!mapError.empty()) {
    out << "verify: " << mapError << "\n";
    return 2;
  }
  const HANDLE store = sys.OpenStore(name);
  if (store == 0 || store == INVALID_HANDLE_VALUE) {
    out << "verify: cannot open " << device << " (error " << sys.GetLastError() << ")\n";
    return 1;
  }
  const DWORD blockSectors = (1u << 20) / sectorSize;
  std::vector<BYTE> fromStore(std::size_t{blockSectors} * sectorSize);
  std::vector<char> fromImage(fromStore.size());
  int result = 0;
  for (std::uint64_t done = 0; done < imageBytes && result == 0;) {
    std::uint64_t count = std::min<std::uint64_t>(blockSectors, (imageBytes - done) / sectorSize);
    const MapBlock zero = ZerosIn(zeros, done, count * sectorSize);
    if (zero.size != 0 && zero.pos == done) {
      const std::uint64_t n = zero.size;
      image.read(fromImage.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(n, fromImage.size())));
      const std::uint64_t checked = std::min<std::uint64_t>(n, fromImage.size());
      const auto end = fromImage.begin() + static_cast<std::ptrdiff_t>(checked);
      const auto nonzero = std::find_if(fromImage.begin(), end, [](char c) { return c != 0; });
      if (nonzero != end) {
        out << "verify: byte " << done + static_cast<std::uint64_t>(nonzero - fromImage.begin())
            << " of the image should be zero: its map has it as unreadable\n";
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
    request.sr_sglist[0].sb_buf = fromStore.data();
    request.sr_sglist[0].sb_len = static_cast<DWORD>(count * sectorSize);
    DWORD returned = 0;
    if (!sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &returned)) {
      out << "verify: reading sector " << request.sr_start << " failed (error " << sys.GetLastError() << ")\n";
      result = 1;
      break;
    }
    image.read(fromImage.data(), static_cast<std::streamsize>(count * sectorSize));
    for (std::uint64_t i = 0; i < count * sectorSize; ++i) {
      if (static_cast<BYTE>(fromImage[i]) != fromStore[i]) {
        out << "verify: differs at byte " << done + i << " of the image\n";
        result = 1;
        break;
      }
    }
    done += count * sectorSize;
  }
  sys.CloseHandle(store);
  if (result == 0 && !zeros.empty()) {
    std::uint64_t zeroBytes = 0;
    for (const MapBlock& z : zeros) zeroBytes += z.size;
    out << "verify: identical but for " << zeroBytes / sectorSize << " sectors in " << zeros.size()
        << " ranges that could not be read and are zeros in the image (" << imagePath << ".map), from sector "
        << startSector + zeros.front().pos / sectorSize << " on\n";
    return 1;
  }
  if (result == 0) out << "verify: identical, " << imageBytes << " bytes from sector " << startSector << "\n";
  return result;
}
