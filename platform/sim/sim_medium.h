// The simulated medium's durability: what a power cut keeps. A file's bytes survive a cut as they were at
// its last flush; a name (a file created, a rename) survives only once its folder was flushed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class SimMedium {
 public:
  // The file at `path` is created or truncated (CREATE_ALWAYS).
  void Created(const std::string& path);
  // The file at `path` was flushed: its bytes as they are now survive a cut.
  void Flushed(const std::string& path);
  // Learns a file that was on the medium before it was first touched: durable as it stands. Called before
  // a change the medium must know the earlier state of (a rename onto it).
  void Adopt(const std::string& path);
  // `from` was renamed to `to` (both adopted before); with `folderFlushed`, the folder's names as they are
  // now survive a cut.
  void Renamed(const std::string& from, const std::string& to, bool folderFlushed);
  // `path` (adopted before) was removed; the removal survives a cut once its folder is flushed.
  void Removed(const std::string& path);

  // Puts every file the medium knows back to what survives: durable names with their durable bytes,
  // and no file under a name that was never made durable.
  void CutPower();

 private:
  using Inode = std::uint64_t;
  void FlushFolderOf(const std::string& path);

  std::map<std::string, Inode> m_names;          // the names as they are now
  std::map<std::string, Inode> m_durableNames;   // the names a cut keeps
  std::map<Inode, std::string> m_durableBytes;   // each file's bytes as of its last flush (absent: none)
  Inode m_next = 1;
};
