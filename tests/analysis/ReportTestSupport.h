// What the report tests share: the trading-day flags of a period and a fresh analysis folder
// with empty tables.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/Dates.h"
#include "db/TableEngine.h"
#include "db/TableOpen.h"

namespace mv::test {

// One character per day from `first`: '1' Monday to Friday, '0' on weekends.
inline std::string WeekdayFlags(DayNumber first, int days) {
  std::string flags;
  for (int i = 0; i < days; ++i) {
    const int weekday = WeekdayOfDayNumber(first + i);
    flags += (weekday == 0 || weekday == 6) ? '0' : '1';
  }
  return flags;
}

// Closes what the handle holds, points it at the folder and creates the tables there, empty.
inline void MakeAnalysisFolder(TableHandle& handle, const std::string& folder,
                               std::initializer_list<TableType> tables = {TABLE_DTA}) {
  CloseTable(&handle);
  ASSERT_EQ(SetTableDirectory(&handle, folder), 0);
  for (TableType type : tables) {
    std::string path;
    EXPECT_EQ(BuildTablePath(&handle, type, &path), 0);
    ASSERT_EQ(CreateCatalogueTable(path, type), 0);
  }
}

}  // namespace mv::test
