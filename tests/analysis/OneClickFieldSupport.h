// An evaluation field of a OneClick setup (a row of table ocf) for the scoring tests.
#pragma once

#include "db/SignalRecords.h"
#include "ScopedDatabases.h"

namespace mv::test {

inline OneClickField Field(const char* name, const char* def, int importance, double best, double worst,
                           int weight = 0, int rejbest = 0, int rejworst = 0) {
  OneClickField f = OneClickField{};
  f.ident = 7;
  f.type = 1;
  Text(f.name, name);
  Text(f.def, def);
  f.importance = importance;
  f.bestval = best;
  f.worstval = worst;
  f.weight = weight;
  f.rejbest = rejbest;
  f.rejworst = rejworst;
  return f;
}

}  // namespace mv::test
