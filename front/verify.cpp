// Image verification: the image, in whichever form it was written, is streamed and compared with the store's sectors.
#include "front/verify.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "output/image_files.h"
#include "storage/record_text.h"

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
  // The image in whichever form it was written: one file, pieces, or a zstd stream, read as one stream.
  ImageFiles files;
  std::string error;
  if (!FindImageFiles(imagePath, files, error)) {
    out << "verify: " << error << "\n";
    return 2;
  }
  const HANDLE store = sys.OpenStore(name);
  if (store == 0 || store == INVALID_HANDLE_VALUE) {
    out << "verify: cannot open " << device << " (error " << sys.GetLastError() << ")\n";
    return 1;
  }
  const DWORD blockSectors = (1u << 20) / sectorSize;
  std::vector<BYTE> fromStore(std::size_t{blockSectors} * sectorSize);
  std::size_t held = 0, used = 0;  // bytes of fromStore read from the store, and compared so far
  std::uint64_t imageBytes = 0;
  int result = 0;
  // Reads the store's next block, as far as the store goes; false at its end or on a failed read.
  const auto readStore = [&]() {
    const std::uint64_t next = startSector + imageBytes / sectorSize;
    if (next >= sectors) return false;
    const std::uint64_t count = std::min<std::uint64_t>(blockSectors, sectors - next);
    SG_REQ request{};
    request.sr_start = static_cast<DWORD>(next);
    request.sr_num_sec = static_cast<DWORD>(count);
    request.sr_num_sg = 1;
    request.sr_sglist[0].sb_buf = fromStore.data();
    request.sr_sglist[0].sb_len = static_cast<DWORD>(count * sectorSize);
    DWORD returned = 0;
    if (!sys.DeviceIoControl(store, IOCTL_DISK_READ, &request, sizeof(request), nullptr, 0, &returned)) {
      out << "verify: reading sector " << request.sr_start << " failed (error " << sys.GetLastError() << ")\n";
      result = 1;
      return false;
    }
    held = static_cast<std::size_t>(count * sectorSize);
    used = 0;
    return true;
  };
  const bool read = StreamImage(files, [&](const std::uint8_t* data, std::size_t n) {
    while (n != 0) {
      if (used == held && !readStore()) {
        if (result == 0) out << "verify: the image (" << imageBytes << "+ bytes) is not whole sectors inside the store\n";
        result = 1;
        return false;
      }
      const std::size_t take = std::min(n, held - used);
      if (std::memcmp(data, fromStore.data() + used, take) != 0) {
        std::size_t i = 0;
        while (data[i] == fromStore[used + i]) ++i;
        out << "verify: differs at byte " << imageBytes + i << " of the image\n";
        result = 1;
        return false;
      }
      data += take;
      n -= take;
      used += take;
      imageBytes += take;
    }
    return true;
  }, error);
  if (!read && result == 0) {
    out << "verify: " << error << "\n";
    result = 1;
  }
  if (result == 0 && imageBytes % sectorSize != 0) {
    out << "verify: the image (" << imageBytes << " bytes) is not whole sectors inside the store\n";
    result = 1;
  }
  sys.CloseHandle(store);
  if (result == 0) out << "verify: identical, " << imageBytes << " bytes from sector " << startSector << "\n";
  return result;
}
