// The sector breadth built-ins' fixture: a data folder with one sector, "Tech", whose index file
// the test writes day by day, and an evaluation context over the symbol whose bars match those
// days.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SectorTestSupport.h"
#include "formula/EvalContext.h"
#include "formula/FormulaCall.h"
#include "prices/SectorIndexFile.h"

namespace mv::test {

// One day of a group: advances, declines, unchanged, up, down and unchanged volume, new highs
// and new lows.
struct Day {
  int a = 0, d = 0, u = 0;
  int av = 0, dv = 0, uv = 0;
  int nh = 0, nl = 0;
};

class Breadth : public SectorFolderTest {
 protected:
  void SetUp() override {
    SectorFolderTest::SetUp();
    source_->AddSector(1, "Tech", {});
    context = CreateEvalContext();
    ASSERT_NE(context, nullptr);
    context->symbol = &symbol;
    VolumeMultiplier = (1);
  }
  void TearDown() override {
    VolumeMultiplier = 0;
    FreeEvalContext(context);
    SectorFolderTest::TearDown();
  }

  // The evaluated symbol's bars on as many weekdays as `days`, with a close of 10, and the
  // group's index file with one record per bar from `days`.
  void UseDays(const std::string& group, const std::vector<Day>& days) {
    const std::vector<int32_t> dates = WeekdayDates(20240102, static_cast<int>(days.size()));
    bars.assign(days.size(), Prices{});
    for (size_t i = 0; i < days.size(); ++i) {
      bars[i].date = dates[i];
      bars[i].open = bars[i].high = bars[i].low = bars[i].close = 10;
    }
    WriteGroupIndex(group, days);
  }

  // The group's index file with one record per bar of `bars` (dated as the bar) from `days`;
  // makes `bars` the evaluated symbol's prices.
  void WriteGroupIndex(const std::string& group, const std::vector<Day>& days) {
    std::vector<int32_t> dates;
    for (const Prices& bar : bars) dates.push_back(bar.date);
    std::vector<SectorIndexRecord> records;
    for (size_t i = 0; i < days.size(); ++i) {
      SectorIndexRecord r;
      r.date = dates[i];
      r.advances = static_cast<int16_t>(days[i].a);
      r.declines = static_cast<int16_t>(days[i].d);
      r.unchanged = static_cast<int16_t>(days[i].u);
      r.upVolume = days[i].av;
      r.downVolume = days[i].dv;
      r.unchangedVolume = days[i].uv;
      r.newHighs = static_cast<int16_t>(days[i].nh);
      r.newLows = static_cast<int16_t>(days[i].nl);
      r.closeRatio = 1;
      records.push_back(r);
    }
    // The span of the build begins a day earlier, so that bar 0 has its record too.
    source_->first = DayNumberToDateInt(DateIntToDayNumber(dates.front()) - 1);
    source_->last = dates.back();
    EXPECT_EQ(CreateFolderPath(SectorIndexFolder()), 0);
    FilePtr file = OpenFileShared(MakeSectorIndexPath(group), "wb", ShareMode::DenyAll);
    ASSERT_TRUE(file);
    for (const SectorIndexRecord& r : records) {
      unsigned char bytes[SECTOR_INDEX_RECORD_SIZE];
      EncodeSectorIndexRecord(r, bytes);
      ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, file.get()), sizeof bytes);
    }
    file.reset();
    context->sectorIndexes->ClearSectorIndexes();  // the file changed: read it anew
    symbol.prices = bars.data();
    symbol.barCount = static_cast<int32_t>(bars.size());
    context->prices = bars.data();
    ASSERT_EQ(ResizeWorkGlobal(context, symbol.barCount), 0);
  }

  ExpressionNode* TextNode(const std::string& text) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeText;
    node->dataType = kTypeText;
    std::snprintf(node->text, sizeof node->text, "%s", text.c_str());
    return node;
  }

  // Runs the built-in over the bars; the cells, or none when the call failed (its text in
  // `error`).
  std::vector<Values> Run(int32_t id, const std::string& group, const char* issVol = nullptr, int* result = nullptr) {
    ExpressionNode* node = ManageExpressionNodes(context, kPoolNext);
    node->kind = kNodeFormula;
    node->dataType = kTypeNumber;
    node->formulaId = id;
    node->params[0] = TextNode("\"" + group + "\"");
    if (issVol) node->params[1] = TextNode(issVol);
    char text[kErrorTextSize] = {};
    const int rc = CallFormula(node, 1, text, context);
    if (result) *result = rc;
    error = text;
    lastSlot = node->seriesSlot;
    const Values* cells = context->workGlobal[node->seriesSlot];
    return std::vector<Values>(cells, cells + symbol.barCount);
  }

  EvalContext* context = nullptr;
  RunSymbol symbol;
  std::vector<Prices> bars;
  std::string error;
  int32_t lastSlot = 0;
};

}  // namespace mv::test
