// The registry's folders on Windows: how a directory is written as a folder text, and how the dialog's
// "\Folder\name" path leads back to a file. Pure functions, testable anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "D:\" -> "D:", "C:\Users\anna\images\" -> "C:\Users\anna\images". Empty for an empty path.
std::u16string FolderText(const std::u16string& directory);
// The folder text's directory as the system's calls want it: "D:" -> "D:\", others unchanged.
std::u16string FolderDirectory(const std::u16string& folder);
// The dialog's file path "\D:\name.img" -> "D:\name.img": the dialog puts one '\' before the folder.
std::u16string FilePathOf(const std::u16string& dialogPath);

struct FolderCandidate {
  std::u16string directory;
  std::uint64_t freeBytes = 0;
};
// The candidate with the most free bytes; on a tie the first. Empty when there is none.
std::u16string ChooseFolder(const std::vector<FolderCandidate>& candidates);
