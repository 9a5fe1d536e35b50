// A strategy setup record with its strings and variables, and its storing in the system database
// (table str must exist): the ground of the tests that rebuild or shift a result's strategy.
// Header-only, for test programs that link the table layer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/FixedText.h"
#include "db/RecordOps.h"
#include "db/SystemRecords.h"

namespace mv::test {

inline std::unique_ptr<StrategySetup> MakeStrategy(int32_t ident, const char* name, const char* entry,
                                                   const char* exit, const char* variables) {
  auto strategy = std::make_unique<StrategySetup>();
  std::memset(strategy.get(), 0, sizeof(StrategySetup));
  strategy->ident = ident;
  CopyFixedText(strategy->name, name);
  CopyFixedText(strategy->entry_str, entry);
  CopyFixedText(strategy->exit_str, exit);
  CopyFixedText(strategy->variables, variables);
  return strategy;
}

inline void StoreStrategy(int32_t ident, const char* name, const char* entry, const char* exit, const char* variables) {
  auto strategy = MakeStrategy(ident, name, entry, exit, variables);
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, strategy.get(), nullptr), 0);
}

}  // namespace mv::test
