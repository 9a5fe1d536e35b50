// The windows of the listing's tabs that follow the selected row: the chart of the symbol with
// its "Chart:" combo, the setup's notes, the symbol's web page, the setup's recent trades and
// the security's fundamentals report. Each takes the symbol of the row the listing reports
// (queued) and shows its content; ListingTabWindow (DailySignalsWindow.h) is their base.
//
// The web page tab lives in a library of its own (signals/ui/web), which alone links the browser
// engine; it joins through SetWebPageTabFactory.
//
// Main thread only.
#pragma once

#include <QStandardItemModel>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "charts/ChartRecord.h"
#include "signals/ListingTabContents.h"
#include "signals/ui/DailySignalsWindow.h"

class QComboBox;
class QPlainTextEdit;

namespace mv {

class ChartWidget;

// The tab window of a tab's kind, its symbol slot connected; null for a kind without one here
// (a Web Page tab without an installed factory).
ListingTabWindow* CreateListingTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
// Makes the window of a Web Page tab; installed by the web page tab's library. Returns the
// previous factory.
using WebPageTabFactory = std::function<ListingTabWindow*(DailySignalsWindow* listing, const ListingTab& tab)>;
WebPageTabFactory SetWebPageTabFactory(WebPageTabFactory factory);

// Chart: a stored chart of the symbol; "Chart:" switches to another stored chart.
class ChartTabWindow : public ListingTabWindow {
  Q_OBJECT

 public:
  ChartTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  ~ChartTabWindow() override;
  QComboBox* chartCombo;
  ChartWidget* Control() const { return control_; }
  const ChartWindow& Chart() const { return chart_; }
  // Loads the chart chosen in the combo for the current symbol.
  void SwitchChart();

 protected:
  void ShowSymbol(const QString& symbol) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LoadChosenChart();
  ChartWindow chart_;
  ChartWidget* control_ = nullptr;
  bool forwardingKey_ = false;  // a key is on its way to the chart
};

// Notes: the notes of the setup the listing shows, saved on every row report and on close.
class NotesTabWindow : public ListingTabWindow {
  Q_OBJECT

 public:
  NotesTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  ~NotesTabWindow() override;
  QPlainTextEdit* edit;
  int32_t NotesIdent() const { return notesIdent_; }

 protected:
  void ShowSymbol(const QString& symbol) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Save();
  int32_t notesIdent_ = 0;
};

// Recent Trades: the O lines of the listing's day within the tab's days.
class RecentTradesTabWindow : public ListingTabWindow {
  Q_OBJECT

 public:
  RecentTradesTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  QTableView* list;
  QStandardItemModel* Model() const { return model_; }
  const RecentTradesOrder& Order() const { return order_; }
  void Reload();
  void SortBy(int column);
  // The chart of a row, opened in the main window.
  void OpenChart(int row);
  std::string Export(bool open = true);

 protected:
  void ShowSymbol(const QString& symbol) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  RecentTradesSettings settings_;
  RecentTradesOrder order_;
  QStandardItemModel* model_;
};

// Fundamental Data: the security's fundamentals laid out by the tab's layout.
class FundamentalsTabWindow : public ListingTabWindow {
  Q_OBJECT

 public:
  FundamentalsTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  QTableView* list;
  QStandardItemModel* Model() const { return model_; }
  std::string Export(bool open = true);

 protected:
  void ShowSymbol(const QString& symbol) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QStandardItemModel* model_;
};

// The Fundamental Data page of Tab Setup: the available items, the arrows into the five cells,
// the lines of the layout and the line's values.
class FundamentalsLayoutPage : public QWidget {
  Q_OBJECT

 public:
  explicit FundamentalsLayoutPage(QWidget* parent);
  // Reads the layout stored under the fd1 ident.
  void Load(int32_t ident);
  // Replaces the ident's fd2 rows by the layout; false when a table write failed (the user was
  // told).
  bool Save(int32_t ident);
  FundamentalsLayoutBuffer& Buffer() { return buffer_; }
  // The editor's actions, as its buttons run them.
  void Arrow(int cell);
  void InsertLine();
  void DeleteLine();
  void MoveLine(int by);
  void Refresh();
  int SelectedLine() const;
  void SelectLine(int line);

  QListWidget* available;
  QTableView* lines;
  QRadioButton* cellRadios[kFundamentalsLayoutCells];
  QComboBox* displayCombo;
  QLineEdit* valueEdit;

 private:
  void ShowLines();
  int CheckedCell() const;
  FundamentalsLayoutBuffer buffer_;
  QStandardItemModel* model_;
};

}  // namespace mv
