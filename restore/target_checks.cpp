// The refusal rule: each fact that forbids writing a device, with the reason the user reads.
#include "restore/target_checks.h"

namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string Change(const std::string& what, const std::string& was, const std::string& now) {
  return what + " was " + was + ", now " + now;
}

}  // namespace

std::string TargetRefusal(const TargetFacts& f, std::uint64_t imageBytes, bool unmount) {
  if (!f.blockDevice) return f.path + " is not a block device";
  if (!f.partitionOf.empty())
    return f.path + " is a partition: an image is restored to a whole disk (" + f.partitionOf + ")";
  if (!f.unknown.empty()) return f.path + " cannot be checked: " + f.unknown + " cannot be found out";
  if (!f.systemMount.empty()) return f.path + " holds " + f.systemMount + " of this system";
  if (!f.imageFile.empty()) return f.path + " holds the image's file " + f.imageFile;
  if (!f.swaps.empty()) return f.path + " holds active swap (" + Joined(f.swaps) + "): turn it off with swapoff first";
  if (!f.mounts.empty() && !unmount)
    return f.path + " has mounted file systems (" + Joined(f.mounts) + "): unmount them, or add --unmount";
  if (imageBytes != kUnknownSize && f.sizeBytes < imageBytes)
    return f.path + " is smaller than the image: " + std::to_string(f.sizeBytes) + " bytes, the image " +
           std::to_string(imageBytes);
  return "";
}

std::string IdentityChange(const std::string& path, const TargetIdentity& listed, const TargetIdentity& opened) {
  std::vector<std::string> changes;
  if (opened.model != listed.model) changes.push_back(Change("model", "\"" + listed.model + "\"", "\"" + opened.model + "\""));
  if (opened.serial != listed.serial) changes.push_back(Change("serial", "\"" + listed.serial + "\"", "\"" + opened.serial + "\""));
  if (opened.sizeBytes != listed.sizeBytes)
    changes.push_back(Change("size", std::to_string(listed.sizeBytes) + " bytes", std::to_string(opened.sizeBytes) + " bytes"));
  if (opened.deviceNumber != listed.deviceNumber)
    changes.push_back(Change("device number", std::to_string(listed.deviceNumber), std::to_string(opened.deviceNumber)));
  if (changes.empty()) return "";
  std::string text;
  for (const std::string& c : changes) text += (text.empty() ? "" : "; ") + c;
  return path + " is no longer the device that was listed: its " + text;
}
