/*
 * Paints and sizes each row for the two-column delegate. paint splits the display text at its
 * first tab and draws each part from its own left offset. sizeHint makes the row wide enough for
 * the whole text placed after the text column's offset.
 */
#include "core/ui/TwoColumnDelegate.h"

#include <QPainter>
#include <algorithm>

namespace mv {

void TwoColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette& palette = option.palette;
  painter->save();
  painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
  painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
  const QString text = index.data(Qt::DisplayRole).toString();
  const int tab = text.indexOf('\t');
  // With no tab the whole text is the name and the tail is empty. skip_ trims only the name:
  // "3Close\tPrice" with skip 1 draws "Close" and "Price".
  const QString head = (tab < 0 ? text : text.left(tab)).mid(skip_);
  const QString tail = tab < 0 ? QString() : text.mid(tab + 1);
  QRect r = option.rect;
  painter->drawText(r.adjusted(nameX_, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, head);
  painter->drawText(r.adjusted(textX_, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, tail);
  painter->restore();
}

QSize TwoColumnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // The width is textX_ plus the advance of the full text, with the name and tab included, so it
  // is never less than what the tail needs.
  size.setWidth(textX_ + option.fontMetrics.horizontalAdvance(index.data().toString()));
  if (rowHeight_ > 0) size.setHeight(std::max(size.height(), rowHeight_));
  return size;
}

}  // namespace mv
