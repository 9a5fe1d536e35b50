// The Results Listing window: an MDI child with the view bar across its top and a table of the
// listed results below it. The rows, columns and cell texts come from results/ResultsListing.h;
// the model asks GetListingCellText for each painted cell. Refreshes from other windows arrive as
// ChildRefresh broadcasts (BroadcastChildRefresh).
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QStyledItemDelegate>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "results/ResultsListing.h"
#include "shell/ui/ChildWindows.h"
#include "shell/ui/MainFrame.h"

class QComboBox;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTableView;

namespace mv {

// Settings prepared for a new listing (the Processor's run, the layout), handed with command
// 32795 as its payload.
struct ListingStartPayload : MainPayload {
  ListingState state;
};

class ListingModel : public QAbstractTableModel {
 public:
  ListingModel(ListingState& state, ListingRows& rows, QObject* parent) : QAbstractTableModel(parent), state_(state), rows_(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // A new set of rows or columns.
  void Reset(std::vector<ListingColumn> columns);
  void ResetRows();
  const std::vector<ListingColumn>& Columns() const { return columns_; }

 private:
  ListingState& state_;
  ListingRows& rows_;
  std::vector<ListingColumn> columns_;
};

// Paints a listing cell as the style's item delegate does (background, stripes, selection,
// focus, elided text), laying its text out once: the style's own way lays each text out three
// times (size, elision, drawing), which made a frame of a full screen of cells take longer than
// a screen refresh.
class ListingCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // Whether `text` certainly fits `width` pixels in `font`: ASCII text whose character advances
  // add up to less than the width by a margin that covers kerning.
  bool SurelyFits(const QString& text, const QFont& font, int width) const;
  mutable QFont measuredFont_;
  mutable std::array<qreal, 128> advances_{};
  mutable bool measured_ = false;
};

class ResultsListingWindow : public QWidget, public ChildRefreshTarget {
 public:
  explicit ResultsListingWindow(ListingState state, QWidget* parent = nullptr);
  ~ResultsListingWindow() override;

  void OnChildRefresh(ChildRefresh refresh, intptr_t param) override;

  // Refills the rows with a sort request (-1 keeps the order; a list column index sorts by it).
  void Reload(int request);
  // After a customisation: the rows refilled in the current order, then the columns and title
  // rebuilt.
  void Rebuild();
  // The view chosen in the bar: columns and title rebuilt.
  void RefreshHeader();
  // The View combo refilled, the same view (or the first) chosen again.
  void ReloadViews();

  const ListingState& State() const { return state_; }
  const ListingRows& Rows() const { return rows_; }
  QTableView* Table() const { return table_; }
  QComboBox* ViewCombo() const { return views_; }
  QPushButton* RefreshButton() const { return refresh_; }
  // The block and the rows as the listing's commands change them (results/ui/ResultsListingMenu).
  ListingState& MutableState() { return state_; }
  ListingRows& MutableRows() { return rows_; }
  QPushButton* CustomButton() const { return custom_; }
  QPushButton* ExportButton() const { return export_; }
  // The result idents of the selected rows.
  std::vector<int32_t> SelectedIdents() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SelectIdents(const std::vector<int32_t>& idents);
  void LayOut();

  ListingState state_;
  ListingRows rows_;
  QWidget* bar_ = nullptr;
  QComboBox* views_ = nullptr;
  QPushButton* viewsButton_ = nullptr;
  QPushButton* custom_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* help_ = nullptr;
  QTableView* table_ = nullptr;
  ListingModel* model_ = nullptr;
  bool tipShown_ = false;
};

// Opens a listing in the MDI area over its whole client: with `state` as given (from the
// Processor, the layout or a test), or, without, with a fresh block's presets. The child carries
// the window class "Morvelandium_Listing".
QMdiSubWindow* OpenResultsListing(QMdiArea* area, std::optional<ListingState> state);
// The open listings (the registry the Processor searches).
std::vector<ResultsListingWindow*> OpenListings();
// Opens, or brings forward, the listing of the running strategy run.
void OpenRunResultsListing(QMdiArea* area);

// Registers command 32795 and the layout kind of the listing with the main window, and installs
// the Processor's "&Results" and the reload of the View combos.
void InstallResultsListing();

}  // namespace mv
