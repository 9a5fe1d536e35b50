// List items "name<tab>text" drawn in two columns: the name `left` pixels in, the text from
// `column` pixels, both centred vertically, on the highlight colours when selected.
#pragma once

#include <QPainter>
#include <QStyledItemDelegate>

namespace mv {

// Paints each list item's text in two columns split at its first tab. The base style paints the
// item with its text removed, so background and selection still appear; then the part before the
// tab is drawn `left` pixels in and the part after it from `column` pixels, using the
// highlighted-text colour when selected. An item without a tab is drawn whole in the first column.
// Example: left 5, column 105 puts the second part 105 pixels from the item's left edge, and both
// parts stop 4 pixels short of its right edge. sizeHint adds extraWidth to the style's width.
class TabbedItemDelegate : public QStyledItemDelegate {
 public:
  TabbedItemDelegate(QObject* parent, int left, int column, int extraWidth = 0)
      : QStyledItemDelegate(parent), left_(left), column_(column), extraWidth_(extraWidth) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    const QString text = plain.text;
    plain.text.clear();
    QStyledItemDelegate::paint(painter, plain, index);
    const int tab = text.indexOf('\t');
    painter->save();
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : option.palette.text().color());
    const QRect r = option.rect.adjusted(left_, 0, -4, 0);
    painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, tab < 0 ? text : text.left(tab));
    if (tab >= 0) {
      painter->drawText(r.adjusted(column_ - left_, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text.mid(tab + 1));
    }
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setWidth(s.width() + extraWidth_);
    return s;
  }

 private:
  int left_;
  int column_;
  int extraWidth_;
};

}  // namespace mv
