// An image's set as the sweeps check it: the form a flow dumps in (plain, pieces, zstd, a rescue's map, a
// used-only dump's block map), the layers the front end stacks for it, an earlier set of the same name
// planted before the run, and whether the folder afterwards holds the whole new set, every file final and
// matching, or the earlier set exactly as it was with no file of the new one under a final name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/output_services.h"
#include "output/piece_names.h"
#include "output/sha256.h"
#include "front/used_only_stack.h"
#include "output/zstd_decoder.h"
#include "output/zstd_stream.h"
#include "rescue/in_place_writes.h"
#include "rescue/rescue_services.h"
#include "tests/session.h"

struct SetForm {
  const char* name = "plain";
  std::uint64_t pieceBytes = 0;  // --split: pieces of this many bytes
  bool zstd = false;             // --compress zstd: IMAGE.zst
  bool rescue = false;           // --rescue: IMAGE.map beside the image
  bool usedOnly = false;         // --used-only: IMAGE.bmap beside the image
};

// Whether this build writes `form` (zstd and the used-only layer are not in every build).
inline bool FormAvailable(const SetForm& form) {
  if (form.zstd && !ZstdAvailable()) return false;
  if (form.usedOnly) {
    SimServices sim{SimDevice{}};
    OutputServices output(sim);
    std::string error;
    return MakeUsedOnlyLayer(output, error) != nullptr;
  }
  return true;
}

// The layers the front end stacks for `form` around `services` (as front/main.cpp does); Top() is what
// the dialog is given.
class SetLayers {
 public:
  SetLayers(StorageServices& services, const SetForm& form, std::function<std::string(const CString&)> realPath) {
    OutputOptions o;
    o.form.splitBytes = form.pieceBytes;
    o.form.zstdLevel = form.zstd ? 3 : 0;
    o.knownSidecars = {".map", ".bmap"};
    if (form.rescue) o.sidecars = {".map"};
    if (form.usedOnly) o.sidecars = {".bmap"};
    // With a rescue, the rescued working file's bytes are not written a second time.
    m_inPlace = std::make_unique<InPlaceWriteServices>(
        services, [this](const CString& name) { return m_rescue && m_rescue->HoldsWrites(name); });
    m_output = std::make_unique<OutputServices>(form.rescue ? static_cast<StorageServices&>(*m_inPlace) : services, o);
    if (form.usedOnly) {
      std::string error;
      m_usedOnly = MakeUsedOnlyLayer(*m_output, error);
      EXPECT_TRUE(m_usedOnly) << error;
    }
    if (!form.rescue) return;
    RescueOptions r;
    r.realPath = std::move(realPath);
    r.workingName = [](const CString& image) { return OutputServices::PartName(image); };
    r.mapName = [](const CString& image) { return OutputServices::PartName(image + u".map"); };
    OutputServices* output = m_output.get();
    r.onStart = [output](const RescueResult& started) { output->SetFirstSector(started.firstSector, started.sectorSize); };
    r.beforeFinish = [output](const RescueResult& rescued) {
      std::vector<SectorRange> ranges;
      for (const SectorRun& run : rescued.unreadable) ranges.push_back({run.first, run.count});
      output->SetUnreadableRanges(std::move(ranges));
    };
    m_rescue = std::make_unique<RescueServices>(*m_output, r);
  }
  StorageServices& Top() {
    if (m_rescue) return *m_rescue;
    if (m_usedOnly) return *m_usedOnly;
    return *m_output;
  }

 private:
  std::unique_ptr<InPlaceWriteServices> m_inPlace;
  std::unique_ptr<OutputServices> m_output;
  std::unique_ptr<StorageServices> m_usedOnly;
  std::unique_ptr<RescueServices> m_rescue;
};

// Whether `name` is a file beside the image's data: its checksum file, report or map.
inline bool IsSidecar(const std::string& image, const std::string& name) {
  return name == image + ".sha256" || name == image + ".json" || name == image + ".map" || name == image + ".bmap";
}

// The names the new set of `image` (a file name) takes in `form` for an image of `bytes` bytes.
inline std::vector<std::string> NewSetNames(const std::string& image, const SetForm& form, std::uint64_t bytes) {
  std::vector<std::string> names;
  const std::string data = form.zstd ? image + ".zst" : image;
  if (form.pieceBytes == 0) {
    names.push_back(data);
  } else {
    const std::uint64_t pieces = form.zstd ? 1 : (bytes + form.pieceBytes - 1) / form.pieceBytes;
    for (std::uint64_t i = 0; i < pieces; ++i) names.push_back(PieceName(data, i));
  }
  names.push_back(image + ".sha256");
  names.push_back(image + ".json");
  if (form.rescue) names.push_back(image + ".map");
  if (form.usedOnly) names.push_back(image + ".bmap");
  return names;
}

// An earlier set of the same name, durable as it stands: a file under every name the new set takes, and
// the names an earlier set in another form or with more pieces left (which the new set removes when, and
// only when, it takes its names).
inline std::map<std::string, std::string> EarlierSetFiles(const std::string& image, const SetForm& form,
                                                          std::uint64_t bytes) {
  std::map<std::string, std::string> files;
  // (No earlier map beside a rescue: a rescue takes an earlier map of the same image up to resume it.)
  for (const std::string& name : NewSetNames(image, form, bytes)) {
    if (!(form.rescue && name == image + ".map")) files[name] = "earlier " + name;
  }
  // Pieces of both forms, two more than the new set has.
  const std::uint64_t pieces = form.pieceBytes == 0 || form.zstd ? 0 : (bytes + form.pieceBytes - 1) / form.pieceBytes;
  std::vector<std::string> stale = {image, image + ".zst", image + ".bmap"};
  if (!form.rescue) stale.push_back(image + ".map");
  for (const std::string& base : {image, image + ".zst"}) {
    for (std::uint64_t i = 0; i < pieces + 2; ++i) stale.push_back(PieceName(base, i));
  }
  for (const std::string& name : stale) files.emplace(name, "earlier " + name);
  return files;
}

inline void PlantEarlierSet(const std::string& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
}

// The bytes a zstd stream decompresses to; `ok` false when it is not one whole stream.
inline std::string Unzstd(const std::string& stream, bool& ok) {
  ZstdDecoder decoder;
  std::string out;
  ok = decoder.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size(),
                    [&out](const std::uint8_t* data, std::size_t n) {
                      out.append(reinterpret_cast<const char*>(data), n);
                      return true;
                    }) &&
       decoder.Complete();
  return out;
}

// Whether `folder` holds the whole new set of `image` in `form`, every file final and matching the copied
// bytes `expected`, and nothing of the earlier set beside it; `why` says what is wrong when not.
inline bool NewSetWhole(const std::string& folder, const std::string& image, const SetForm& form,
                        const std::string& expected, std::string& why) {
  const auto read = [&](const std::string& name) { return ReadFileBytes(folder + "/" + name); };
  const std::vector<std::string> names = NewSetNames(image, form, expected.size());
  std::string data, sums;
  for (const std::string& name : names) {
    if (!std::filesystem::exists(folder + "/" + name)) {
      why = name + " is missing";
      return false;
    }
    if (IsSidecar(image, name)) continue;
    data += read(name);
    sums += Sha256Hex(read(name)) + "  " + name + "\n";
  }
  bool ok = true;
  const std::string copied = form.zstd ? Unzstd(data, ok) : data;
  if (!ok || copied != expected) {
    why = "the image's files do not hold the copied bytes";
    return false;
  }
  if (read(image + ".sha256") != sums) {
    why = "the checksum file does not match: " + read(image + ".sha256");
    return false;
  }
  if (read(image + ".json").find("\"outcome\": \"done\"") == std::string::npos) {
    why = "the report does not say done";
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, image.size(), image) != 0) continue;
    const bool mine = std::find(names.begin(), names.end(), name) != names.end();
    const bool old = name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0;  // could not be removed
    if (!mine && !old) {
      why = name + " is left beside the new set";
      return false;
    }
  }
  return true;
}

// Whether `folder` holds the earlier set exactly as it was and no file of the new one under a final name
// (its data under .part names only); `why` says what is wrong when not.
inline bool EarlierSetIntact(const std::string& folder, const std::map<std::string, std::string>& earlier,
                             std::string& why) {
  for (const auto& [name, bytes] : earlier) {
    std::error_code ec;
    if (!std::filesystem::exists(folder + "/" + name, ec) || ReadFileBytes(folder + "/" + name) != bytes) {
      why = name + " of the earlier set is gone or changed";
      return false;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool part = name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
    if (!part && earlier.count(name) == 0) {
      why = name + " appeared under a final name";
      return false;
    }
  }
  return true;
}

// Whether a data file of the new set's names (the image, a piece, IMAGE.zst) holds bytes that are neither
// its earlier ones nor the new ones it is meant to hold: a file under a final name never holds anything
// else, whatever became of the rest of the set.
inline bool WrongBytesUnderFinalNames(const std::string& folder, const std::string& image, const SetForm& form,
                                      const std::string& expected, const std::map<std::string, std::string>& earlier) {
  const std::vector<std::string> names = NewSetNames(image, form, expected.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string path = folder + "/" + name;
    if (IsSidecar(image, name)) continue;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    const std::string bytes = ReadFileBytes(path);
    const auto was = earlier.find(name);
    if (was != earlier.end() && bytes == was->second) continue;
    bool ok = true;
    if (form.zstd) {
      if (Unzstd(bytes, ok) != expected || !ok) return true;
    } else if (form.pieceBytes != 0) {
      if (bytes != expected.substr(std::min<std::size_t>(i * form.pieceBytes, expected.size()), form.pieceBytes))
        return true;
    } else if (bytes != expected) {
      return true;
    }
  }
  return false;
}
