// Giving an image's set of files their final names together: every NAME.part becomes NAME, the files an
// earlier set of the same name left are removed, and on any failure the earlier names come back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "storage/storage_services.h"

// One file of the new set: its temporary name and the name it takes.
struct SetRename {
  CString from;
  CString to;
};

// Names an earlier set may hold that the new set does not take: `name` itself, or with `pieces` the
// names `piece(name, index, digits)` from `firstPiece` on, up to the first one that holds no file.
struct StaleNames {
  CString name;
  bool pieces = false;
  std::size_t firstPiece = 0;
  int digits = 3;  // the piece numbers' digits
};

struct SetCommit {
  std::vector<SetRename> files;  // in the order they take their names (the report last)
  std::vector<StaleNames> stale;
  CString (*piece)(const CString& base, std::size_t index, int digits) = nullptr;
};

// What a failed commit met: the operation, its error, and whether the earlier names could all be put back.
struct CommitFailure {
  const char* operation = nullptr;
  DWORD error = 0;
  bool restored = true;
};

// The name an earlier file is kept under while the new set takes its names.
CString AsideName(const CString& name);

// Moves each earlier file under a final name aside, renames each new file into place (the last rename
// flushes the folder) and then removes what was moved aside. Any failure before the folder was flushed
// puts the new files back under their temporary names and the earlier ones under theirs. True when the
// whole set took its names.
bool CommitSet(StorageServices& sys, const SetCommit& commit, CommitFailure& failure);
