// What the AutoSearch tests share: a trading rule stored in table com and the links of table lnk
// read back by rule.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "db/DatabaseLock.h"
#include "db/RecordOps.h"
#include "db/TableRows.h"

namespace mv::test {

inline void AddTradingRule(const char* name, int32_t ident, int32_t type, int32_t objective,
                           const char* entry = "close > 1", const char* exit = "close < 1", const char* conditions = "",
                           int32_t group = 0) {
  auto rule = std::make_unique<TradingRule>();
  std::memset(rule.get(), 0, sizeof *rule);
  std::snprintf(rule->name, sizeof rule->name, "%s", name);
  rule->ident = ident;
  rule->type = type;
  rule->objective = objective;
  rule->cgr[1] = group;
  std::snprintf(rule->entry_str, sizeof rule->entry_str, "%s", entry);
  std::snprintf(rule->exit_str, sizeof rule->exit_str, "%s", exit);
  std::snprintf(rule->conditions, sizeof rule->conditions, "%s", conditions);
  ASSERT_EQ(cbinsert(nullptr, &SystemDb, rule.get(), nullptr), 0);
}

// The links of the setup (every link with `setup` 0) by rule ident.
inline std::map<int32_t, AutoSearchRuleLink> RuleLinks(int32_t setup = 0) {
  std::map<int32_t, AutoSearchRuleLink> links;
  DatabaseLockGuard lock;
  AutoSearchRuleLink link{};
  ForEachTableRow(&SystemDb, TABLE_LNK, &link, [&] {
    if (setup == 0 || link.grp_ident == setup) links[link.com_ident] = link;
    return true;
  });
  return links;
}

}  // namespace mv::test
