// Folder texts and file paths of the Windows host.
#include "platform/windows/windows_folders.h"

std::u16string FolderText(const std::u16string& directory) {
  std::u16string text = directory;
  while (text.size() > 1 && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  return text;
}

std::u16string FolderDirectory(const std::u16string& folder) {
  // Only a bare drive text such as "D:" gets a backslash, because "D:" alone names the drive's
  // current directory rather than its root.
  if (folder.size() == 2 && folder[1] == u':') return folder + u"\\";
  return folder;
}

std::u16string FilePathOf(const std::u16string& dialogPath) {
  if (dialogPath.empty() || dialogPath[0] != u'\\') return dialogPath;
  return dialogPath.substr(1);
}

std::u16string ChooseFolder(const std::vector<FolderCandidate>& candidates) {
  const FolderCandidate* best = nullptr;
  for (const FolderCandidate& c : candidates) {
    // Strict greater-than keeps the earlier candidate on a tie.
    if (!best || c.freeBytes > best->freeBytes) best = &c;
  }
  return best ? best->directory : std::u16string();
}
