// The page list of a Detailed Analysis window: a table model over one built page (its titles,
// cells and alignments, odd rows in the page's colour) that takes a whole page at once with one
// reset, and the view that shows it with the selected row highlighted whether or not it has the
// focus.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

#include "viewer/AnalysisPageFill.h"

namespace mv {

class AnalysisListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit AnalysisListModel(QObject* parent = nullptr);

  // Shows the page: one model reset, whatever it held before.
  void SetPage(AnalysisPageTable page, const QColor& pageColour);
  void Clear();
  const AnalysisPageTable& Page() const { return page_; }
  QColor PageColour() const { return colour_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  AnalysisPageTable page_;
  QColor colour_;
};

// A COLORREF (0x00BBGGRR) as a colour.
QColor ColourFromRef(uint32_t ref);

class AnalysisListView : public QTableView {
  Q_OBJECT

 public:
  explicit AnalysisListView(QWidget* parent = nullptr);
  AnalysisListModel* Model() const { return model_; }

 protected:
  // Below the last row the empty list goes on in bands of the rows' height and colours.
  void paintEvent(QPaintEvent* event) override;

 private:
  AnalysisListModel* model_;
};

}  // namespace mv
