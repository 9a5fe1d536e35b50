/*
 * Shows one built analysis page in a read-only table. AnalysisListModel keeps the page's columns
 * and cell rows by value and serves titles, cells, alignments and row colours from them. SetPage
 * swaps in a whole page under one model reset. AnalysisListView creates its own model, selects
 * whole rows one at a time, and continues the page's row banding below the last row when it
 * paints.
 */
#include "viewer/ui/AnalysisPageList.h"

#include <QHeaderView>
#include <QPainter>
#include <QPalette>

namespace mv {

AnalysisListModel::AnalysisListModel(QObject* parent) : QAbstractTableModel(parent), colour_(Qt::white) {}

void AnalysisListModel::SetPage(AnalysisPageTable page, const QColor& pageColour) {
  beginResetModel();
  page_ = std::move(page);
  colour_ = pageColour;
  endResetModel();
}

// Clearing goes through SetPage, so views get the same single reset; the page colour stays as it
// was.
void AnalysisListModel::Clear() { SetPage(AnalysisPageTable(), colour_); }

int AnalysisListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a child of a cell, and the table is flat, so such indexes have no rows or
  // columns.
  return parent.isValid() ? 0 : static_cast<int>(page_.cells.size());
}

int AnalysisListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(page_.columns.columns.size());
}

QVariant AnalysisListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto row = static_cast<size_t>(index.row());
  const auto column = static_cast<size_t>(index.column());
  if (row >= page_.cells.size() || column >= page_.columns.columns.size()) return {};
  switch (role) {
    case Qt::DisplayRole: {
      const auto& cells = page_.cells[row];
      // A row with fewer cells than the page has columns shows empty text in the missing cells.
      return column < cells.size() ? QString::fromStdString(cells[column]) : QString();
    }
    case Qt::TextAlignmentRole:
      // Each column is aligned left or right as the page's column says, and always vertically
      // centred.
      return QVariant::fromValue(Qt::Alignment(page_.columns.columns[column].left ? Qt::AlignLeft : Qt::AlignRight) |
                                 Qt::AlignVCenter);
    case Qt::BackgroundRole: return RowTakesPageColour(index.row()) ? colour_ : QColor(Qt::white);
    case Qt::ForegroundRole: return QColor(Qt::black);
    default: return {};
  }
}

QVariant AnalysisListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || static_cast<size_t>(section) >= page_.columns.columns.size())
    return {};
  const ListColumn& column = page_.columns.columns[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return QString::fromStdString(column.title);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(column.left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  return {};
}

// Red comes from the lowest byte, green from the next and blue from the third; the top byte is
// ignored. E.g. 0x00FF8000 gives red 0, green 128, blue 255.
QColor ColourFromRef(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }

AnalysisListView::AnalysisListView(QWidget* parent) : QTableView(parent), model_(new AnalysisListModel(this)) {
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  // Rows are the font's height plus 4 pixels; paintEvent repeats the last row's height for its
  // bands.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  // The selected row keeps its highlight when the list loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
  setPalette(p);
}

void AnalysisListView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  const int rows = model_->rowCount();
  if (rows == 0) return;  // an empty list is erased by the view itself
  const QRect last = visualRect(model_->index(rows - 1, 0));
  // The band height is at least 1, so the loop always moves down.
  const int height = std::max(1, rowHeight(rows - 1));
  const int width = viewport()->width();
  QPainter painter(viewport());
  // Band numbering continues from the row count, so the colour pattern carries on past the last
  // real row; e.g. with 3 rows the first band is coloured as row 3 would be.
  int row = rows;
  for (int y = last.bottom() + 1; y < viewport()->height(); y += height, ++row)
    painter.fillRect(0, y, width, height, RowTakesPageColour(row) ? model_->PageColour() : QColor(Qt::white));
}

}  // namespace mv
