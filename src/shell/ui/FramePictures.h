// The main window's own pictures, drawn by the program: the toolbar's 24 by 24 images, the
// activity indicator's 23 by 23 pictures and the logo; and the MDI area that paints the logo,
// the Results Database and the filter state on its empty background.
#pragma once

#include <QMdiArea>
#include <QPixmap>
#include <string>

#include "shell/MainFrameLogic.h"

namespace mv {

// The toolbar image of that number (0 to 19).
QPixmap ToolbarImage(int image);
// A picture of the activity indicator.
QPixmap IndicatorImage(IndicatorPicture picture);
// The logo, 96 by 122 pixels, on a white background that is left transparent.
QPixmap LogoImage();

// What the MDI background shows: the logo unless it is hidden, the name of the Results Database
// and whether the combination filters are on. Read from the program's values on every paint.
struct ClientBackgroundState {
  bool hideLogo = false;
  std::string databaseName;
  bool filtersOn = false;
};
ClientBackgroundState CurrentClientBackground();

class FrameMdiArea : public QMdiArea {
  Q_OBJECT
 public:
  explicit FrameMdiArea(QWidget* parent = nullptr);
  // Paints the corner texts and the logo over the grey background of the empty area.
  static void PaintClientBackground(QPainter& painter, const QRect& client, const ClientBackgroundState& state);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mv
