/*
 * Strokes one drawing-tool primitive with the painter's current pen, choosing the Qt call by the
 * primitive's kind.
 */
#include "charts/ui/ChartDrawingPaint.h"

#include <QPainter>
#include <cmath>

namespace mv {

void DrawChartPrimitive(QPainter& painter, const DrawPrimitive& d) {
  switch (d.kind) {
    case DrawPrimitive::Line:
      painter.drawLine(QPointF(d.x1, d.y1), QPointF(d.x2, d.y2));
      break;
    case DrawPrimitive::Rect:
      // normalized() lets the two corners come in any order, so (10,5) to (2,1) gives the same box
      // as (2,1) to (10,5).
      painter.drawRect(QRectF(QPointF(d.x1, d.y1), QPointF(d.x2, d.y2)).normalized());
      break;
    case DrawPrimitive::Ellipse:
      painter.drawEllipse(QRectF(QPointF(d.x1, d.y1), QPointF(d.x2, d.y2)).normalized());
      break;
    // An arc is centred on (x1, y1) with x2 as its radius; start and span are in degrees, so 90
    // becomes 1440 sixteenths.
    case DrawPrimitive::Arc: {
      // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock.
      const QRectF box(d.x1 - d.x2, d.y1 - d.x2, 2 * d.x2, 2 * d.x2);
      painter.drawArc(box, static_cast<int>(std::lround(d.start * 16)), static_cast<int>(std::lround(d.span * 16)));
      break;
    }
  }
}

}  // namespace mv
