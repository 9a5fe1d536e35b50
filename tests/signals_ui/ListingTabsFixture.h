// The Daily Signals Listing over the program's own tables for the tests of its tab windows: two
// securities with prices and fundamentals (T1 on the ASX exchange), a stored chart, two signal
// setups with a day file each, and helpers to add tabs and wait for the tabs to take a row.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartOpen.h"
#include "charts/ChartStore.h"
#include "core/AppState.h"
#include "core/Fundamentals.h"
#include "db/CacheLoaders.h"
#include "db/ScopedDatabases.h"
#include "db/SecuritiesRecords.h"
#include "db/SignalRecords.h"
#include "prices/PriceFile.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemValues.h"
#include "signals/ListingTabContents.h"
#include "signals/SignalFile.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"
#include "signals/ui/DailySignalsWindow.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv::test {

constexpr int kTabBars = 200;
constexpr DateInt kTabDay = 20240603;
constexpr int32_t kAsxExchange = 7;  // T1's exchange

class ListingTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    DayFirstDates = 0;
    // Two securities with different price walks, and fundamentals for both.
    for (int32_t ident = 1; ident <= 2; ++ident) {
      const std::string symbol = "T" + std::to_string(ident);
      std::vector<Prices> bars(kTabBars);
      for (int i = 0; i < kTabBars; ++i) {
        Prices& b = bars[static_cast<size_t>(i)];
        b.date = DayNumberToDateInt(DateIntToDayNumber(20231201) + i);
        b.close = ident == 1 ? 10.0 + i * 0.5 : 110.0 - i * 0.5;  // up, then down
        b.open = b.close;
        b.high = b.close + 0.25;
        b.low = b.close - 0.25;
        b.volume = 1000;
      }
      ASSERT_EQ(WritePriceFile(nullptr, ident, symbol, bars.data(), kTabBars, 0), 0);
      SecurityRecord row{};
      row.ident = ident;
      Text(row.symbol, symbol.c_str());
      row.category = 1;
      row.exchange = ident == 1 ? kAsxExchange : 0;
      row.firstdate = bars.front().date;
      row.lastdate = bars.back().date;
      Put(SecuritiesDb, row);
    }
    ExchangeRecord asx{};
    asx.ident = kAsxExchange;
    Text(asx.name, "ASX");
    Put(SecuritiesDb, asx);
    ASSERT_EQ(ReloadSymbolExchangeTables(), 0);
    int32_t eps = 0;
    ASSERT_EQ(StoreFundamentalName("Eps", eps), 0);
    (void)CacheFundamentalName(eps, "Eps");
    const FundamentalRecord first[] = {{20240101, eps, 1.5}, {20240301, eps, 2.25}};
    const FundamentalRecord second[] = {{kCurrentFundamentalDate, eps, 7.5}};
    std::string folder = GetTableDirectory(&SecuritiesDb);
    if (folder.back() != '/') folder += '/';
    ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(folder, 1), first, 2), 0);
    ASSERT_EQ(WriteFundamentalFile(FundamentalFilePath(folder, 2), second, 1), 0);

    // A stored chart (the default layout: prices).
    ChartWindow chart;
    ASSERT_EQ(InitChartWindow(nullptr, chart), 0);
    // The colours of a new chart window (the test's settings hold none).
    chart.settings.foregroundColour = 0xFFFFFF;
    chart.settings.upColour = 0x00FF00;
    chart.settings.downColour = 0x0000FF;
    chart.settings.priceLineColour = 0x00FF00;
    chart.settings.volumeLineColour = 0x00FFFF;
    BuildDefaultChartLayout(chart, {});
    chart.name = "Prices";
    ASSERT_EQ(SaveChart(nullptr, chart, nullptr), 0);

    // Two setups with a day file each: E lines for T1 and T2, and closed trades.
    evening_ = AddSetup("Evening", "evening notes");
    morning_ = AddSetup("Morning", "");
    WriteDay("Evening", {Line('E', "T1", 0, 0), Line('E', "T2", 0, 0), Line('O', "T1", 20240510, 20240520),
                         Line('O', "T2", 20240101, 20240110)});
    WriteDay("Morning", {Line('E', "T2", 0, 0)});
  }
  void TearDown() override {
    ShutDownProgram();
    ProgramClosing = 0;
    StartupInProgress = 0;
  }
  static int32_t AddSetup(const char* name, const char* notes) {
    auto setup = std::make_unique<SignalSetup>();
    std::memset(setup.get(), 0, sizeof *setup);
    Text(setup->name, name);
    Text(setup->notes, notes);
    Text(setup->buy_sell, "7");
    setup->portsize = 2;
    setup->daystokeep = 3;
    EXPECT_TRUE(InsertSignalSetup(*setup).Passed());
    return setup->ident;
  }
  static SignalFileRecord Line(char kind, const char* symbol, DateInt entry, DateInt exit) {
    SignalFileRecord r;
    r.kind = kind;
    r.symbol = symbol;
    r.securityName = std::string(symbol) + " Corp";
    r.sector = "All Securities";
    r.system = "Trend";
    r.entryDate = entry;
    r.exitDate = exit;
    r.entryPrice = 10;
    r.exitPrice = 12;
    r.adjustedEntryPrice = 10;
    r.adjustedExitPrice = 12;
    r.gainPercent = 20;
    r.adjustedGainPercent = 20;
    r.portfolio = 1;
    r.closePrice = 11;
    return r;
  }
  static void WriteDay(const std::string& setup, const std::vector<SignalFileRecord>& lines) {
    ASSERT_EQ(CreateSignalFolder(setup), 0);
    std::filesystem::path file;
    ASSERT_TRUE(SignalFilePath(setup, kTabDay, file));
    ASSERT_EQ(WriteSignalFile(file, lines), 0);
  }
  static void AddTab(const char* name, int32_t type, int32_t seq, const std::string& settings = "") {
    ListingTab t;
    t.name = name;
    t.type = type;
    t.seq = seq;
    t.settings = settings;
    ASSERT_TRUE(InsertListingTab(t).Passed());
  }
  template <class T>
  static T* TabOf(DailySignalsWindow& window, int index) {
    return qobject_cast<T*>(window.TabWindows()[static_cast<size_t>(index)]);
  }
  // Waits until every tab has taken the report of the selected row.
  static bool Settled(DailySignalsWindow& window, const QString& symbol) {
    return ProcessEventsUntil([&] {
      for (QWidget* w : window.TabWindows()) {
        auto* tab = qobject_cast<ListingTabWindow*>(w);
        if (tab && tab->Symbol() != symbol) return false;
      }
      return true;
    });
  }
  static void Choose(DailySignalsWindow& window, const char* display) {
    window.displayCombo->setCurrentIndex(window.displayCombo->findText(display));
    window.ReloadListing(false, 0);
  }

  TestDataFolder folder_;
  RecordingMessageBox boxes_;
  int32_t evening_ = 0, morning_ = 0;
};

}  // namespace mv::test
