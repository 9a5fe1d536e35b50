// A new ident for a row of a securities table from one of its identity counters. The counter
// may lag behind idents that imports gave out, so idents already in the table are skipped.
// The caller holds the database lock.
#pragma once

#include <string>

#include "db/RecordOps.h"
#include "db/Settings.h"
#include "db/TableRows.h"

namespace mv {

// `Record` is the table's row type with an `ident` member; `identTag` the tag on that ident.
template <TableRecord Record>
int32_t NextFreeSecuritiesIdent(int32_t counter, int identTag) {
  Record existing{};
  int32_t ident = 0;
  for (int tries = 0; tries < 100000; ++tries) {
    ident = NextSecuritiesCounter(nullptr, counter);
    existing.ident = ident;
    LocalTableHandle probe(&SecuritiesDb);
    std::string ignored;
    if (cbchain(nullptr, &probe.handle, &existing, nullptr, identTag, &ignored) != 0) break;
  }
  return ident;
}

}  // namespace mv
