// The power-cut model of the simulated medium: volatile and durable names and bytes, and the cut.
#include "platform/sim/sim_medium.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// The bytes of the regular file at `path`; nullopt for no file, or for a directory or device there.
std::optional<std::string> ReadBytes(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // In one read of its size, not character by character: the model copies a file at every flush.
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path, ec)), '\0');
  if (ec) return std::nullopt;
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

}  // namespace

void SimMedium::Adopt(const std::string& path) {
  if (m_names.count(path)) return;
  const std::optional<std::string> bytes = ReadBytes(path);
  if (!bytes) return;
  const Inode inode = m_next++;
  m_names[path] = inode;
  m_durableNames[path] = inode;
  m_durableBytes[inode] = *bytes;
}

void SimMedium::Created(const std::string& path) {
  Adopt(path);
  if (m_names.count(path)) return;  // an existing file is truncated in place: the same file, new bytes
  m_names[path] = m_next++;
}

void SimMedium::Flushed(const std::string& path) {
  auto it = m_names.find(path);
  if (it == m_names.end()) return;
  if (const std::optional<std::string> bytes = ReadBytes(path)) m_durableBytes[it->second] = *bytes;
}

void SimMedium::Renamed(const std::string& from, const std::string& to, bool folderFlushed) {
  auto it = m_names.find(from);
  if (it == m_names.end()) return;
  if (from == to) {  // a file renamed onto itself: nothing moves, the folder may still be flushed
    if (folderFlushed) FlushFolderOf(to);
    return;
  }
  m_names[to] = it->second;
  m_names.erase(from);
  if (folderFlushed) FlushFolderOf(to);
}

void SimMedium::Removed(const std::string& path) { m_names.erase(path); }

void SimMedium::FlushFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  for (auto it = m_durableNames.begin(); it != m_durableNames.end();) {
    it = FolderOf(it->first) == folder ? m_durableNames.erase(it) : std::next(it);
  }
  for (const auto& [name, inode] : m_names) {
    if (FolderOf(name) == folder) m_durableNames[name] = inode;
  }
}

void SimMedium::CutPower() {
  std::set<std::string> paths;
  for (const auto& [name, inode] : m_names) paths.insert(name);
  for (const auto& [name, inode] : m_durableNames) paths.insert(name);
  for (const std::string& path : paths) {
    std::error_code ec;
    auto durable = m_durableNames.find(path);
    if (durable == m_durableNames.end()) {
      std::filesystem::remove(path, ec);
      continue;
    }
    auto bytes = m_durableBytes.find(durable->second);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (bytes == m_durableBytes.end() ? std::string() : bytes->second);
  }
  m_names = m_durableNames;
}
