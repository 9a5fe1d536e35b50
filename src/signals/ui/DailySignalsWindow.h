// The Daily Signals Listing: the MDI child in which the user reads a day's signals of a signal
// setup (or the securities of "All Securities" or a sector). On top the Display bar chooses the
// setup or sector, the day and "Portfolio Only" and holds "&Tabs...", "&Export", "&Refresh" and
// "&Help"; below it the list, coloured by what each line asks the trader to do; under a
// draggable splitter the tabs the user set up (table tab), each a window that follows the symbol
// of the selected row.
//
// There is one such window: InstallDailySignalsListing() makes command 32883 and the posted
// MsgOpenDailySignals open it, or bring the open one forward unchanged.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "signals/ListingTabs.h"
#include "signals/SignalsListing.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QRadioButton;
class QTabBar;
class QTableView;
class QToolButton;

namespace mv {

class DateEdit;

inline constexpr const char* kDailySignalsTitle = "Daily Signals Listing";

// The rows of the list and their colours.
class SignalListingModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  // Replaces the columns and the rows at once (one model reset).
  void Reset(bool signalView, std::vector<SignalListingRow> rows);
  bool SignalView() const { return signalView_; }
  const std::vector<SignalListingRow>& Rows() const { return rows_; }
  std::string Cell(int row, int column) const;
  // The background colour value (0x00BBGGRR) of a row: settings 258 to 260 by its class in the
  // signal view; in the sector view the window's colour on even rows and setting 261 on odd ones.
  uint32_t RowColour(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool signalView_ = true;
  std::vector<SignalListingRow> rows_;
};

class DailySignalsWindow;

// The base of a tab's window of the kinds that follow the listing's row (chart, notes, web page,
// recent trades, fundamental data; signals/ui/ListingTabWindows): it keeps the symbol last
// reported and hands it to the kind's ShowSymbol.
class ListingTabWindow : public QWidget {
  Q_OBJECT

 public:
  ListingTabWindow(DailySignalsWindow* listing, const ListingTab& tab);
  const ListingTab& Tab() const { return tab_; }
  const QString& Symbol() const { return symbol_; }
  int SymbolsReceived() const { return received_; }

 public slots:
  void OnSymbolChanged(const QString& symbol);

 protected:
  virtual void ShowSymbol(const QString& symbol) = 0;
  DailySignalsWindow* listing_;

 private:
  ListingTab tab_;
  QString symbol_;
  int received_ = 0;
};

// State shared by the listing, its tabs and the tab dialogs.
struct SignalsListingState {
  int32_t signalIdent = 0;  // the setup to preselect
  bool tabsChanged = false;
  RecentTradesSettings recent;  // of the Recent Trades tab, read by its window
};

class DailySignalsWindow : public QWidget {
  Q_OBJECT

 public:
  // `signalIdent` and `day` (a DayNumber): the setup and day to show first, 0 for none.
  DailySignalsWindow(QWidget* parent, int32_t signalIdent = 0, int32_t day = 0);
  ~DailySignalsWindow() override;

  SignalsListingState& State() { return state_; }
  SignalListingModel* Model() const { return model_; }
  // The tab windows in tab order (null for a tab of an unknown kind).
  const std::vector<QWidget*>& TabWindows() const { return tabWindows_; }
  const std::vector<ListingTab>& Tabs() const { return tabs_; }
  int SplitY() const { return splitY_; }
  int CurrentRow() const { return currentRow_; }

  // The Display bar's steps, as its controls run them.
  void FillDisplayChoices(int32_t preselectIdent);
  void ReloadListing(bool keepBox, DateInt date);
  void LoadSignalDay();
  void RebuildTabs();
  void Refresh();
  void LayOut();
  // Selects a row as a click does: it becomes current and its symbol goes to every tab.
  void SelectRow(int row);
  // Writes the list to the first free "temp<n>.csv" of the data folder and opens it (unless
  // `open` is false); its path, empty when no file could be written (the user was told).
  std::string ExportList(bool open = true);
  // Runs Tab Settings; when tabs changed, rebuilds them and reloads the list.
  void RunTabSettings();
  // A drag of the splitter to client y.
  void DragSplitterTo(int y);

  QComboBox* displayCombo;
  QLabel* dateLabel;
  QComboBox* dateCombo;
  QCheckBox* portfolioOnly;
  QPushButton* viewsButton;
  QPushButton* tabsButton;
  QPushButton* exportButton;
  QPushButton* refreshButton;
  QPushButton* helpButton;
  QWidget* displayBar;
  QTableView* list;
  QFrame* splitter;
  QTabBar* tabBar;

 signals:
  // The symbol of the selected row ("" for none) to every tab window, queued.
  void symbolChanged(const QString& symbol);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetColumns(bool signalView);
  void ShowRows(bool signalView, std::vector<SignalListingRow> rows);
  void RowToTabs(int row);
  void ShowTab(int index);
  void LayOutBar();
  bool SignalChoice() const;

  SignalsListingState state_;
  SignalListingModel* model_;
  std::vector<ListingTab> tabs_;
  std::vector<QWidget*> tabWindows_;
  bool forwardingKey_ = false;  // a key is on its way to the tab shown
  std::vector<DisplayChoice> choices_;
  int splitY_ = 0;
  int currentRow_ = -1;
  bool dragging_ = false;
  int columnsShown_ = -1;  // 1 the signal view's columns, 0 the sector view's, -1 none yet
};

// ---- Tab Settings and Tab Setup ----

class TabSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  TabSettingsDialog(QWidget* parent, SignalsListingState& state);
  const std::vector<ListingTab>& Entries() const { return entries_; }
  // The buttons' actions.
  void Add();
  void Update();
  void Delete();
  void Move(int by);

  QListWidget* tabList;
  QPushButton* addButton;
  QPushButton* updateButton;
  QPushButton* deleteButton;
  QPushButton* upButton;
  QPushButton* downButton;
  QPushButton* closeButton;
  QPushButton* helpButton;

 private:
  bool HasSelection();
  void Renumber();
  void Fill(int select);
  void RunSetup(const ListingTab* edited);

  SignalsListingState& state_;
  std::vector<ListingTab> entries_;
};

class TabSetupDialog : public QDialog {
  Q_OBJECT

 public:
  // `edited`: the tab to edit, null for a new one; `entries`: the Tab Settings list.
  TabSetupDialog(QWidget* parent, const ListingTab* edited, const std::vector<ListingTab>& entries);
  // The tab OK stored (valid after OK).
  const ListingTab& Result() const { return result_; }
  // OK's checks and writes; false when the dialog stays open (the user was told why).
  bool Save();
  void done(int result) override;

  QLineEdit* nameEdit;
  QComboBox* typeCombo;
  QCheckBox* disableCheck;
  QPushButton* okButton;
  QPushButton* cancelButton;
  QPushButton* helpButton;
  // The Fundamental Data page (null when another kind is shown).
  class FundamentalsLayoutPage* layoutPage = nullptr;
  // The page of the chosen kind and its controls (null when another kind is shown).
  QWidget* page = nullptr;
  QComboBox* chartCombo = nullptr;
  QLineEdit* addressEdit = nullptr;
  QLineEdit* daysEdit = nullptr;
  QRadioButton* entryDateRadio = nullptr;
  QRadioButton* exitDateRadio = nullptr;
  QCheckBox* rawPricesCheck = nullptr;
  QToolButton* colourButton = nullptr;
  uint32_t gridColour = 0xF8F8F8;
  // The Portfolio Manager page.
  QLineEdit* equityEdit = nullptr;
  DateEdit* startDateEdit = nullptr;
  QLineEdit* sizeEdit = nullptr;
  QComboBox* reinvestCombo = nullptr;
  QCheckBox* includeOpenCheck = nullptr;
  QToolButton* portfolioColourButtons[3] = {nullptr, nullptr, nullptr};
  uint32_t portfolioColours[3] = {0, 0, 0};  // activity, positions, detailed equity
  QLineEdit* benchmarkEdit = nullptr;

 private:
  void ShowPage(int32_t type);
  void BuildChartPage();
  void BuildWebPage();
  void BuildRecentTradesPage();
  void BuildPortfolioPage();
  void BuildFundamentalsPage();
  void PaintColourButton();
  void PaintPortfolioColours();
  void LoadPortfolioPage(const std::string& name);
  bool SavePortfolioPage(const std::string& name);

  const ListingTab* edited_;
  const std::vector<ListingTab>& entries_;
  ListingTab result_;
  int lastIndex_ = -1;
};

// Opens the Daily Signals Listing in `area`, or brings the open one forward (shown, restored
// when minimised, activated) without changing what it shows; the new child window, or null when
// one was brought forward.
QMdiSubWindow* OpenDailySignalsListing(QMdiArea* area, int32_t signalIdent = 0, int32_t day = 0);
// Registers command 32883 (which MsgOpenDailySignals runs) and the layout kind of the listing.
// Gives a list the look of the listing's lists: whole rows selected one at a time, not edited,
// grid lines, no row numbers, the 11-pixel list font and the program's row height.
void StyleListingTable(QTableView* list);

void InstallDailySignalsListing();

}  // namespace mv
