// Draws list items of the form "name<tab>text" in two columns: the name at `nameX`, the rest at
// `textX`, both vertically centred, with `skip` leading characters of the name left out (the Field
// Finder's group digit). A selected item takes the highlight colours. With `rowHeight` above 0
// every item is at least that high.
#pragma once

#include <QStyledItemDelegate>

namespace mv {

class TwoColumnDelegate : public QStyledItemDelegate {
 public:
  TwoColumnDelegate(int nameX, int textX, int skip, QObject* parent, int rowHeight = 0)
      : QStyledItemDelegate(parent), nameX_(nameX), textX_(textX), skip_(skip), rowHeight_(rowHeight) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int nameX_, textX_, skip_, rowHeight_;
};

}  // namespace mv
