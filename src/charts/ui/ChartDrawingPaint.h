// Painting the strokes of the chart's drawing tools.
#pragma once

#include "charts/ChartDrawings.h"

class QPainter;

namespace mv {

// Draws one stroke with the painter's pen (and no fill).
void DrawChartPrimitive(QPainter& painter, const DrawPrimitive& primitive);

}  // namespace mv
