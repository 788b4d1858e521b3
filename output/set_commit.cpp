// The commit of an image's set: earlier files aside, new names in place, the folder flushed, rollback.
#include "output/set_commit.h"

#include <iterator>

namespace {

constexpr DWORD kReplace = MOVEFILE_REPLACE_EXISTING;

struct Moved {
  CString from;
  CString to;
};

// Puts back each move done so far, the last one first; the very last rename back flushes the folder, so
// that a later power cut keeps the earlier names. False when one of them could not be undone.
bool Undo(StorageServices& sys, const std::vector<Moved>& moves) {
  bool all = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const DWORD flags = kReplace | (std::next(it) == moves.rend() ? MOVEFILE_WRITE_THROUGH : 0);
    all = sys.MoveFileEx(it->to, it->from, flags) != 0 && all;
  }
  return all;
}

// Moves `name` aside when it holds a file; false (with the failure) when the move failed for another reason.
bool Aside(StorageServices& sys, const CString& name, std::vector<Moved>& moves, bool& existed,
           CommitFailure& failure) {
  existed = false;
  const CString aside = AsideName(name);
  if (sys.MoveFileEx(name, aside, kReplace)) {
    existed = true;
    moves.push_back({name, aside});
    return true;
  }
  const DWORD error = sys.GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  failure = {"MoveFileEx", error, true};
  return false;
}

}  // namespace

CString AsideName(const CString& name) { return name + u".old"; }

bool CommitSet(StorageServices& sys, const SetCommit& commit, CommitFailure& failure) {
  std::vector<Moved> asides, placed;
  const auto fail = [&](const char* operation, DWORD error) {
    failure.operation = operation;
    failure.error = error;
    std::vector<Moved> moves = asides;
    moves.insert(moves.end(), placed.begin(), placed.end());
    failure.restored = Undo(sys, moves);
    return false;
  };
  // Every earlier file under a name of the new set or a stale name goes aside first, so that a failure
  // anywhere before the folder is flushed can give the earlier set back whole.
  bool existed = false;
  for (const SetRename& f : commit.files) {
    if (!Aside(sys, f.to, asides, existed, failure)) return fail(failure.operation, failure.error);
  }
  for (const StaleNames& s : commit.stale) {
    if (!s.pieces) {
      if (!Aside(sys, s.name, asides, existed, failure)) return fail(failure.operation, failure.error);
      continue;
    }
    for (std::size_t i = s.firstPiece;; ++i) {
      if (!Aside(sys, commit.piece(s.name, i, s.digits), asides, existed, failure)) return fail(failure.operation, failure.error);
      if (!existed) break;
    }
  }
  // The last rename flushes the folder, which makes every rename durable together. When it fails, it may
  // have renamed without the flush: its new name holds a file only then (the earlier one is aside), and
  // is put back with the others.
  for (std::size_t i = 0; i < commit.files.size(); ++i) {
    const SetRename& f = commit.files[i];
    const bool last = i + 1 == commit.files.size();
    // Replacing: the earlier file is aside already, and some file systems (FAT) rename only that way.
    if (!sys.MoveFileEx(f.from, f.to, kReplace | (last ? MOVEFILE_WRITE_THROUGH : 0))) {
      const DWORD error = sys.GetLastError();
      if (last) sys.MoveFileEx(f.to, f.from, kReplace);  // fails, as it should, where it had not taken its name
      return fail("MoveFileEx", error);
    }
    placed.push_back({f.from, f.to});
  }
  // The earlier files are no longer part of anything; one that cannot be removed stays as NAME.old.
  for (const Moved& m : asides) sys.DeleteFile(m.to);
  return true;
}
