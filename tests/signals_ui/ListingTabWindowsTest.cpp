// The listing's tab windows over the program's own tables: the selected row's symbol reaches
// each tab through the listing's queued report and changes what it shows (the chart's pixels,
// the fundamentals report, the recent trades of the day); the notes are stored in the setup's
// row and read back; the web page tab loads a page from a local HTTP server and refuses other
// schemes; Tab Setup's layout editor stores what the fundamentals tab then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "charts/ChartOpen.h"
#include "charts/ChartStore.h"
#include "charts/ui/ChartWidget.h"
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
#include "signals/ui/ListingTabWindows.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/UserKeys.h"

namespace mv::test {
namespace {

constexpr int kTabBars = 200;
constexpr DateInt kTabDay = 20240603;

class ListingTabWindowsTest : public ::testing::Test {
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
      row.firstdate = bars.front().date;
      row.lastdate = bars.back().date;
      Put(SecuritiesDb, row);
    }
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

// The chart's pixels that are not its background.
int InkPixels(const QImage& image) {
  const QColor background = image.pixelColor(image.width() - 3, 3);
  int count = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) count += image.pixelColor(x, y) != background;
  }
  return count;
}

TEST_F(ListingTabWindowsTest, TheSelectedRowChangesEveryTab) {
  AddTab("Chart", kChartTab, 0, "Prices");
  AddTab("Fundamentals", kFundamentalsTab, 1);
  AddTab("Recent", kRecentTradesTab, 2, FormatRecentTradesSettings({90, 0, 0xF8F8F8, 0}));
  const int32_t layout = FundamentalsLayoutIdent("Fundamentals", true);
  ASSERT_NE(layout, 0);
  ASSERT_TRUE(SaveFundamentalsLayout(layout, {{0, 0, 0, "Earnings"}, {0, 1, 1, "EPS"}, {2, 0, 0, "Sales"},
                                              {2, 1, 1, "Sales"}})
                  .Passed());

  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.resize(1000, 700);
  window.show();
  ASSERT_EQ(window.displayCombo->currentText(), "Evening");
  ASSERT_TRUE(Settled(window, "T1"));
  auto* chart = TabOf<ChartTabWindow>(window, 0);
  auto* fundamentals = TabOf<FundamentalsTabWindow>(window, 1);
  auto* recent = TabOf<RecentTradesTabWindow>(window, 2);
  ASSERT_TRUE(chart && fundamentals && recent);

  // Chart: the stored chart named by the settings, on T1's prices.
  window.tabBar->setCurrentIndex(0);
  QApplication::processEvents();
  EXPECT_EQ(chart->chartCombo->currentText(), "Prices");
  EXPECT_EQ(chart->Chart().fixedSymbolId, 1);
  EXPECT_GT(chart->Control()->recordCount(), 0);
  const QImage t1 = chart->Control()->grab().toImage();
  EXPECT_GT(InkPixels(t1), 50);

  // Fundamentals: the later of T1's two values, its date, "N/A" and the gap line.
  auto cell = [](QStandardItemModel* m, int r, int c) {
    const QStandardItem* item = m->item(r, c);
    return item ? item->text().toStdString() : std::string();
  };
  ASSERT_EQ(fundamentals->Model()->rowCount(), 3);
  EXPECT_EQ(cell(fundamentals->Model(), 0, 0), "Earnings");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 1), "03/01/2024");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 2), "2.25");
  EXPECT_EQ(cell(fundamentals->Model(), 1, 0), "");
  EXPECT_EQ(cell(fundamentals->Model(), 2, 2), "N/A");

  // Recent trades: only the O line inside 90 days of the day.
  ASSERT_EQ(recent->Model()->rowCount(), 1);
  EXPECT_EQ(cell(recent->Model(), 0, kRecentSymbolColumn), "T1");
  EXPECT_EQ(cell(recent->Model(), 0, 5), "05/10/2024");

  // The second row: T2 everywhere.
  window.SelectRow(1);
  ASSERT_TRUE(Settled(window, "T2"));
  EXPECT_EQ(chart->Chart().fixedSymbolId, 2);
  const QImage t2 = chart->Control()->grab().toImage();
  EXPECT_GT(InkPixels(t2), 50);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(cell(fundamentals->Model(), 0, 1), "Current");
  EXPECT_EQ(cell(fundamentals->Model(), 0, 2), "7.5");
  ASSERT_EQ(recent->Model()->rowCount(), 1);  // the setup's trades, whatever the row

  // Switching the chart keeps the symbol.
  chart->SwitchChart();
  EXPECT_EQ(chart->Chart().fixedSymbolId, 2);
  EXPECT_EQ(chart->Control()->grab().toImage(), t2);

  // "All Securities": no recent trades.
  Choose(window, "All Securities");
  ASSERT_TRUE(Settled(window, "T1"));
  EXPECT_EQ(recent->Model()->rowCount(), 0);
}

TEST_F(ListingTabWindowsTest, NotesAreKeptPerSetupAndDisabledForSecurities) {
  AddTab("Notes", kNotesTab, 0);
  auto window = std::make_unique<DailySignalsWindow>(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window->show();
  ASSERT_TRUE(Settled(*window, "T1"));
  auto* notes = TabOf<NotesTabWindow>(*window, 0);
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(notes->edit->isEnabled());
  EXPECT_EQ(notes->edit->toPlainText(), "evening notes");
  notes->edit->setPlainText("buy T1 early   ");

  // Another setup: the first one's notes are stored, without the trailing blanks.
  Choose(*window, "Morning");
  ASSERT_TRUE(Settled(*window, "T2"));
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->NotesIdent() == morning_; }));
  EXPECT_EQ(LoadSignalSetup(evening_)->notes, std::string("buy T1 early"));
  EXPECT_EQ(notes->edit->toPlainText(), "");
  notes->edit->setPlainText("morning plan");

  // Securities: empty and disabled; the morning notes were stored on the way.
  Choose(*window, "All Securities");
  ASSERT_TRUE(ProcessEventsUntil([&] { return !notes->edit->isEnabled(); }));
  EXPECT_EQ(notes->edit->toPlainText(), "");
  EXPECT_EQ(LoadSignalSetup(morning_)->notes, std::string("morning plan"));

  // Back to the first setup: its notes come back; an edit survives closing the listing.
  Choose(*window, "Evening");
  ASSERT_TRUE(ProcessEventsUntil([&] { return notes->NotesIdent() == evening_; }));
  EXPECT_EQ(notes->edit->toPlainText(), "buy T1 early");
  notes->edit->setPlainText("closing note\n");
  window.reset();
  EXPECT_EQ(LoadSignalSetup(evening_)->notes, std::string("closing note\n"));
}

// The keys a user presses, sent to the chart of the Chart tab, to the tab and to the listing,
// with the Chart tab shown and with the Notes tab shown: each is taken and the chart stays.
TEST_F(ListingTabWindowsTest, KeysPressedOnTheChartTabAreTaken) {
  AddTab("Chart", kChartTab, 0, "Prices");
  AddTab("Notes", kNotesTab, 1);
  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.resize(1000, 700);
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* chart = TabOf<ChartTabWindow>(window, 0);
  ASSERT_NE(chart, nullptr);
  const int records = chart->Control()->recordCount();
  ASSERT_GT(records, 0);
  for (int tab : {0, 1}) {
    window.tabBar->setCurrentIndex(tab);
    QApplication::processEvents();
    chart->Control()->setFocus();
    for (QWidget* target : {static_cast<QWidget*>(chart->Control()), static_cast<QWidget*>(chart),
                            static_cast<QWidget*>(&window)}) {
      test::PressUserKeys(target);
    }
  }
  QApplication::processEvents();
  EXPECT_EQ(chart->Control()->recordCount(), records);
  EXPECT_EQ(chart->Chart().fixedSymbolId, 1);
}

// A one-page HTTP server on 127.0.0.1 that records the paths asked for.
class LocalPageServer : public QTcpServer {
 public:
  LocalPageServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          const QByteArray request = socket->readAll();
          const QList<QByteArray> words = request.split(' ');
          if (words.size() > 1) paths.push_back(QString::fromLatin1(words[1]));
          const QByteArray body = "<html><head><title>Quote page</title></head><body><h1>Quote</h1></body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  std::vector<QString> paths;
};

TEST_F(ListingTabWindowsTest, TheWebPageLoadsFromALocalServerAndRefusesOtherSchemes) {
  LocalPageServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const std::string templ = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/q?s=#SYMBOL&y=#YYYY";
  AddTab("News", kWebPageTab, 0, templ);
  // A setup whose first symbol needs encoding.
  const int32_t odd = AddSetup("Odd", "");
  WriteDay("Odd", {Line('E', "A&B/C D", 0, 0)});

  DailySignalsWindow window(nullptr, odd, DateIntToDayNumber(kTabDay));
  window.show();
  ASSERT_TRUE(Settled(window, "A&B/C D"));
  auto* web = TabOf<WebPageTabWindow>(window, 0);
  ASSERT_NE(web, nullptr);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !web->Loading() && !server.paths.empty(); }));
  ASSERT_TRUE(ProcessEventsUntil([&] { return web->PageTitle() == "Quote page"; }));
  EXPECT_TRUE(server.paths.back().startsWith("/q?s=A%26B%2FC%20D&y=")) << server.paths.back().toStdString();
  EXPECT_TRUE(server.paths.back().endsWith("&y=" + QString::number(QDate::currentDate().year())));

  // "Go" with a refused scheme: nothing is asked of the network; the field shows "http://".
  const size_t asked = server.paths.size();
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd"}) {
    web->addressEdit->setText(refused);
    web->Go();
    EXPECT_EQ(web->addressEdit->text(), "http://");
    EXPECT_FALSE(web->Loading());
    EXPECT_EQ(web->PageTitle(), "Address refused") << refused;
  }
  EXPECT_EQ(server.paths.size(), asked);
  // Home goes back to the symbol's page; Back returns to the refused one without a request.
  web->Home();
  ASSERT_TRUE(ProcessEventsUntil([&] { return web->PageTitle() == "Quote page" && !web->Loading(); }));
  EXPECT_EQ(server.paths.size(), asked + 1);
  web->Back();
  EXPECT_EQ(web->PageTitle(), "Address refused");
}

TEST_F(ListingTabWindowsTest, TheLayoutEditorStoresWhatTheTabShows) {
  std::vector<ListingTab> entries;
  TabSetupDialog setup(nullptr, nullptr, entries);
  setup.nameEdit->setText("Funds");
  setup.typeCombo->setCurrentIndex(setup.typeCombo->findText("Fundamental Data"));
  FundamentalsLayoutPage* page = setup.layoutPage;
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->available->item(0)->text(), "[blank]");
  ASSERT_EQ(page->available->item(1)->text(), "Eps");
  // An arrow without an item is refused; with one it fills the selected line.
  page->SelectLine(0);
  page->available->setCurrentRow(-1);
  page->Arrow(1);
  EXPECT_EQ(boxes_.Boxes().back().title, "No Item Selected");
  page->available->setCurrentRow(1);
  page->Arrow(1);
  page->Buffer().SetText(0, 0, "Earnings");
  page->SelectLine(3);
  page->available->setCurrentRow(1);
  page->Arrow(4);
  setup.accept();
  ASSERT_EQ(setup.result(), QDialog::Accepted);
  const int32_t ident = FundamentalsLayoutIdent("Funds", false);
  EXPECT_EQ(LoadFundamentalsLayout(ident),
            (std::vector<FundamentalsLayoutCell>{{0, 0, 0, "Earnings"}, {0, 1, 1, "Eps"}, {3, 4, 1, "Eps"}}));

  DailySignalsWindow window(nullptr, evening_, DateIntToDayNumber(kTabDay));
  window.show();
  ASSERT_TRUE(Settled(window, "T1"));
  auto* tab = TabOf<FundamentalsTabWindow>(window, 0);
  ASSERT_NE(tab, nullptr);
  ASSERT_EQ(tab->Model()->rowCount(), 4);
  EXPECT_EQ(tab->Model()->item(3, 5)->text(), "2.25");
}

}  // namespace
}  // namespace mv::test
