// The start-up's splash window: white, frameless, titled, centred, with the program's picture and
// "Initializing . . ." at first; each step replaces the text; closing and opening again gives a
// fresh window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>

#include "shell/ui/SplashWindow.h"

namespace mv {
namespace {

TEST(SplashWindow, ShowsTheStepsOnAWhiteFramelessWindow) {
  SplashWindow splash;
  EXPECT_EQ(splash.Window(), nullptr);
  splash.ShowStep("Clearing Temporary Files . . .");  // nothing open: nothing to show
  splash.Open();
  QDialog* window = splash.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Morvelandium");
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  auto* step = window->findChild<QLabel*>("splash-step");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->text(), "Initializing . . .");
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    EXPECT_LE((window->geometry().center() - screen->availableGeometry().center()).manhattanLength(), 2);
  }

  splash.ShowStep("Loading System Values . . .");
  EXPECT_EQ(step->text(), "Loading System Values . . .");
  const QImage picture = window->grab().toImage();
  EXPECT_EQ(picture.pixelColor(2, 2), QColor(Qt::white));
  if (const QByteArray out = qgetenv("MV_SPLASH_PICTURE"); !out.isEmpty()) picture.save(QString::fromUtf8(out));

  splash.Close();
  EXPECT_EQ(splash.Window(), nullptr);
  splash.Open();
  ASSERT_NE(splash.Window(), nullptr);
  EXPECT_EQ(splash.Window()->findChild<QLabel*>("splash-step")->text(), "Initializing . . .");
}

}  // namespace
}  // namespace mv
