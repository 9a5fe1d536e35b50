/*
 * Opens a separate handle on a database folder under the lock; lock_ is declared before local_, so
 * the lock is taken first and still held while the destructor closes the table.
 */
#include "db/LocalHandle.h"

#include "core/Files.h"
#include "db/TableEngine.h"

namespace mv {

LockedLocalHandle::LockedLocalHandle(const TableHandle* db) { local_.folder = db->folder; }

LockedLocalHandle::LockedLocalHandle(const std::string& folder) {
  local_.folder = folder;
  // Table paths are built by appending to the folder; an empty folder stays empty.
  if (!local_.folder.empty() && local_.folder.back() != '/') {
    local_.folder += '/';
  }
}

LockedLocalHandle::~LockedLocalHandle() { CloseTable(&local_); }

bool LockedLocalHandle::Has(TableType type) const {
  std::string path;
  return BuildTablePath(&local_, type, &path) == 0 && PathExists(path);
}

}  // namespace mv
