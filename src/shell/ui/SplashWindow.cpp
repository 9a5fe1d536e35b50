/*
 * Builds and drives the start-up splash. Open creates a frameless, always-on-top dialog once,
 * sizes it from fixed dimensions scaled by the screen's DPI, adds a painted picture and a step
 * label, centres it on the primary screen and shows it at once. ShowStep swaps the label's text
 * and repaints straight away. Close destroys the window and forgets the label, so a later Open
 * builds a fresh one.
 */
#include "shell/ui/SplashWindow.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include "core/AppState.h"

namespace mv {

namespace {

// The window's size: 299 by 73 dialog units at 96 dpi.
constexpr int kWidth = 449;
constexpr int kHeight = 119;

// The program's picture: its name on a white ground with a thin rule of price bars.
QPixmap SplashPicture() {
  QPixmap picture(kWidth - 20, kHeight - 44);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPointSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0x1F, 0x3A, 0x68));
  painter.drawText(picture.rect().adjusted(0, 0, 0, -14), Qt::AlignCenter, "Morvelandium");
  painter.setPen(QColor(0x2E, 0x8B, 0x57));
  const int base = picture.height() - 4;
  // Forty bars spread across the picture with heights from 3 to 13 pixels; for example, bar 1 gets
  // 3 + (7 % 11) = 10.
  for (int i = 0; i < 40; ++i) {
    const int x = 10 + i * (picture.width() - 20) / 40;
    const int h = 3 + ((i * 7) % 11);
    painter.drawLine(x, base, x, base - h);
  }
  return picture;
}

}  // namespace

SplashWindow::SplashWindow() = default;
SplashWindow::~SplashWindow() = default;

void SplashWindow::Open() {
  // A second Open while the window exists does nothing.
  if (window_) return;
  window_ = std::make_unique<QDialog>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window_->setObjectName("splash");
  window_->setWindowTitle("Morvelandium");
  window_->setAutoFillBackground(true);
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, Qt::white);
  window_->setPalette(palette);
  // Scales the 96-dpi size to the screen, rounding to the nearest pixel: at 144 dpi the width is
  // (449 * 144 + 48) / 96 = 674.
  window_->setFixedSize((kWidth * ScreenDpiX + 48) / 96, (kHeight * ScreenDpiY + 48) / 96);
  auto* layout = new QVBoxLayout(window_.get());
  auto* picture = new QLabel(window_.get());
  picture->setPixmap(SplashPicture());
  picture->setAlignment(Qt::AlignCenter);
  text_ = new QLabel("Initializing . . .", window_.get());
  text_->setObjectName("splash-step");
  text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture, 1);
  layout->addWidget(text_);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window_->move(area.center() - window_->rect().center());
  }
  window_->show();
  // Lets Qt handle the show and paint events now, rather than only when control next returns to
  // the event loop.
  QApplication::processEvents();
}

void SplashWindow::ShowStep(const std::string& text) {
  // Steps reported while the splash is closed are dropped.
  if (!window_) return;
  text_->setText(QString::fromStdString(text));
  text_->repaint();
  QApplication::processEvents();
}

void SplashWindow::Close() {
  // The label is a child of the dialog and is deleted with it, so its pointer must be cleared too.
  window_.reset();
  text_ = nullptr;
}

QDialog* SplashWindow::Window() const { return window_.get(); }

}  // namespace mv
