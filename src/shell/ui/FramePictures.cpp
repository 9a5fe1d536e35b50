/*
 * Draws the main window's pictures with QPainter into transparent pixmaps, so no image files are
 * loaded, and paints the empty MDI background. ToolbarImage looks up a tile colour in kGlyphs by
 * image number, then draws either that entry's short text or a shape drawn by hand. IndicatorImage
 * and LogoImage draw fixed figures. FrameMdiArea paints over the base class on every paint event,
 * using a ClientBackgroundState read fresh from the system and Results Database values, so any
 * change shows at the next repaint.
 */
#include "shell/ui/FramePictures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <algorithm>
#include <cstring>

#include "core/AppState.h"
#include "core/DpiScale.h"
#include "shell/SystemValues.h"

namespace mv {
namespace {

// An empty text sends ToolbarImage to DrawShape, which has a case for images 8, 10, 11, 13 and 19.
struct Glyph {
  const char* text;  // empty: drawn as a shape
  QRgb colour;
};

// Setups blue, runs green, displays teal, help and exit apart.
constexpr Glyph kGlyphs[20] = {
    {"1C", 0x2f5fa8}, {"AS", 0x2f5fa8}, {"St", 0x2f5fa8}, {"MS", 0x2f5fa8}, {"Sg", 0x2f5fa8},
    {"fx", 0x2f5fa8}, {"$", 0x2f5fa8},  {"Se", 0x2f5fa8}, {"", 0x2f5fa8},   {"TS", 0x2f5fa8},
    {"", 0x2e8b3a},   {"", 0x2e8b3a},   {"R", 0x1f7f86},  {"", 0x1f7f86},   {"!", 0x1f7f86},
    {"=", 0x1f7f86},  {"Sc", 0x1f7f86}, {"P", 0x1f7f86},  {"?", 0x6a4fa3},  {"", 0xb03030},
};

void DrawTile(QPainter& p, QRgb colour) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(colour).darker(140), 1));
  p.setBrush(QColor(colour));
  // The half-pixel offset puts the 1-pixel border on pixel centres. The 21-pixel tile then sits
  // inside the 24-pixel image with a small margin.
  p.drawRoundedRect(QRectF(1.5, 1.5, 21, 21), 4, 4);
}

void DrawText(QPainter& p, const char* text) {
  QFont font("sans-serif");
  font.setBold(true);
  // Texts of two or more characters use 10 pixels so they fit the tile; a single character gets
  // 14.
  font.setPixelSize(std::strlen(text) > 1 ? 10 : 14);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QString::fromLatin1(text));
}

void DrawShape(QPainter& p, int image) {
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (image) {
    case 8:  // a clock
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
      p.drawLine(QPointF(12, 12), QPointF(12, 8));
      p.drawLine(QPointF(12, 12), QPointF(15, 13));
      break;
    case 10:  // run: a triangle
    case 11: {  // run signals: a triangle with a bar
      QPainterPath path;
      path.moveTo(8, 6);
      path.lineTo(18, 12);
      path.lineTo(8, 18);
      path.closeSubpath();
      p.setBrush(Qt::white);
      p.drawPath(path);
      // Image 11 reuses the run triangle and adds a vertical bar at its left.
      if (image == 11) p.drawLine(QPointF(5, 6), QPointF(5, 18));
      break;
    }
    case 13: {  // charts: a rising line over an axis
      p.drawLine(QPointF(5, 5), QPointF(5, 19));
      p.drawLine(QPointF(5, 19), QPointF(19, 19));
      QPainterPath path;
      path.moveTo(7, 16);
      path.lineTo(11, 11);
      path.lineTo(14, 13);
      path.lineTo(19, 6);
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
      break;
    }
    case 19:  // exit: a cross
      p.drawLine(QPointF(7, 7), QPointF(17, 17));
      p.drawLine(QPointF(17, 7), QPointF(7, 17));
      break;
    // Any other image number keeps just the plain tile.
    default:
      break;
  }
}

}  // namespace

QPixmap ToolbarImage(int image) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  // A number outside the table gives a blank transparent image instead of reading past kGlyphs.
  if (image < 0 || image >= 20) return pixmap;
  QPainter p(&pixmap);
  DrawTile(p, kGlyphs[image].colour);
  // The first character decides: an empty text means a drawn shape.
  if (*kGlyphs[image].text)
    DrawText(p, kGlyphs[image].text);
  else
    DrawShape(p, image);
  return pixmap;
}

QPixmap IndicatorImage(IndicatorPicture picture) {
  QPixmap pixmap(23, 23);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // 11.5 is the exact middle of the 23-pixel square, so the circles are centred.
  const QPointF centre(11.5, 11.5);
  switch (picture) {
    case IndicatorPicture::Paused:  // amber, with the two bars of a pause
      p.setPen(QPen(QColor(0x9a6a00), 1));
      p.setBrush(QColor(0xf0b020));
      p.drawEllipse(centre, 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 6.5, 3, 10));
      p.drawRect(QRectF(12.5, 6.5, 3, 10));
      break;
    case IndicatorPicture::Idle:  // a grey ring
      p.setPen(QPen(QColor(0x707070), 3));
      p.setBrush(QColor(0xe8e8e8));
      p.drawEllipse(centre, 8.5, 8.5);
      break;
    case IndicatorPicture::Running:  // green, with a white centre
      p.setPen(QPen(QColor(0x1d6b2a), 1));
      p.setBrush(QColor(0x38b24a));
      p.drawEllipse(centre, 10, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(centre, 3.5, 3.5);
      break;
  }
  return pixmap;
}

QPixmap LogoImage() {
  QPixmap pixmap(96, 122);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A dark blue shield with a rising price line and the initial.
  QPainterPath shield;
  shield.moveTo(8, 6);
  shield.lineTo(88, 6);
  shield.lineTo(88, 78);
  // Two quadratic curves run from the straight sides to the point at (48,118), which forms the
  // shield's lower tip.
  shield.quadTo(88, 104, 48, 118);
  shield.quadTo(8, 104, 8, 78);
  shield.closeSubpath();
  QLinearGradient fill(0, 0, 0, 122);
  fill.setColorAt(0, QColor(0x3a6fbf));
  fill.setColorAt(1, QColor(0x1b3766));
  p.setPen(QPen(QColor(0xdfe8f5), 3));
  p.setBrush(fill);
  p.drawPath(shield);
  QPainterPath line;
  line.moveTo(20, 82);
  line.lineTo(36, 62);
  line.lineTo(50, 72);
  line.lineTo(76, 30);
  p.setPen(QPen(QColor(0x7fe08f), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(line);
  QFont font("sans-serif");
  font.setBold(true);
  font.setPixelSize(26);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRect(8, 84, 80, 28), Qt::AlignCenter, "M");
  return pixmap;
}

ClientBackgroundState CurrentClientBackground() {
  ClientBackgroundState state;
  // Any nonzero setting counts as on.
  state.hideLogo = CurrentSystemValues()->HideLogo != 0;
  state.databaseName = Database;
  state.filtersOn = CurrentResultsDatabaseValues()->CombinationFilterActive != 0;
  return state;
}

FrameMdiArea::FrameMdiArea(QWidget* parent) : QMdiArea(parent) {
  // The grey stock brush.
  setBackground(QColor(128, 128, 128));
}

void FrameMdiArea::PaintClientBackground(QPainter& painter, const QRect& client, const ClientBackgroundState& state) {
  const int dpiX = ScreenDpiX.load();
  const int dpiY = ScreenDpiY.load();
  const QColor grey(128, 128, 128);
  // The 230 by 100 corner is sized for 96 dpi and scaled to the screen. QRect's right() and
  // bottom() are inclusive, hence the +1. For example, a client 800 wide has right() 799, so the
  // corner starts at x 570.
  const int cornerWidth = ScaleLength(230, dpiX);
  const int cornerHeight = ScaleLength(100, dpiY);
  painter.fillRect(QRect(client.right() + 1 - cornerWidth, client.bottom() + 1 - cornerHeight, cornerWidth, cornerHeight),
                   grey);
  if (!state.hideLogo) {
    // Static, so the logo is drawn once on the first paint and reused afterwards.
    static const QPixmap logo = LogoImage();
    const LogoOrigin origin = LogoPlacement(client.width(), client.height());
    painter.drawPixmap(client.left() + origin.x, client.top() + origin.y, logo);
  }
  QFont font("sans-serif");
  font.setBold(true);
  font.setPixelSize(ScaleLength(15, dpiY));
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QString name = QString::fromStdString(state.databaseName);
  const ClientLabelsLayout place =
      LayoutClientLabels(client.right() + 1, client.bottom() + 1, metrics.horizontalAdvance(name));
  const int lineHeight = metrics.height();
  const int labelWidth = place.labelRight - client.left();
  // The width is clamped at 0 for when the labels' right edge falls left of the client.
  auto labelBox = [&](int y) { return QRect(client.left(), y, std::max(labelWidth, 0), lineHeight); };
  auto valueBox = [&](int y) { return QRect(place.valueX, y, client.right() + 1 - place.valueX, lineHeight); };
  painter.setPen(Qt::white);
  painter.drawText(valueBox(place.databaseY), Qt::AlignLeft | Qt::AlignTop, name);
  painter.drawText(labelBox(place.databaseY), Qt::AlignRight | Qt::AlignTop, "Results Database:");
  // The filter value is drawn white when on and dark red when off.
  painter.setPen(state.filtersOn ? QColor(Qt::white) : QColor(128, 0, 0));
  painter.drawText(valueBox(place.filtersY), Qt::AlignLeft | Qt::AlignTop, state.filtersOn ? "ON" : "OFF");
  painter.setPen(Qt::white);
  painter.drawText(labelBox(place.filtersY), Qt::AlignRight | Qt::AlignTop, "Filters:");
}

void FrameMdiArea::paintEvent(QPaintEvent* event) {
  // The base class paints first, so the corner, logo and texts end up on top of its grey
  // background.
  QMdiArea::paintEvent(event);
  QPainter painter(viewport());
  PaintClientBackground(painter, viewport()->rect(), CurrentClientBackground());
}

}  // namespace mv
