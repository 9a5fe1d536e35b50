// A handle of its own on a database's folder, held with the database lock for its lifetime and
// closed at its end. Operations that must leave the database's own handle alone (a walk its
// caller has open on it) work through one.
#pragma once

#include <string>

#include "db/DatabaseLock.h"
#include "db/TableHandle.h"

namespace mv {

class LockedLocalHandle {
 public:
  explicit LockedLocalHandle(const TableHandle* db);
  explicit LockedLocalHandle(const std::string& folder);
  ~LockedLocalHandle();
  LockedLocalHandle(const LockedLocalHandle&) = delete;
  LockedLocalHandle& operator=(const LockedLocalHandle&) = delete;

  TableHandle* get() { return &local_; }
  // Whether the table's data file exists in the folder.
  bool Has(TableType type) const;

 private:
  DatabaseLockGuard lock_;
  TableHandle local_;
};

}  // namespace mv
