// The start-up's splash window: a white, frameless window centred on the screen with the
// program's picture and the text of the running step ("Initializing . . ." at first). The
// start-up opens it, shows each step in it, closes it before a question and opens it again.
#pragma once

#include <memory>
#include <string>

#include "shell/Startup.h"

class QDialog;
class QLabel;

namespace mv {

class SplashWindow : public StartupSplash {
 public:
  SplashWindow();
  ~SplashWindow() override;
  void Open() override;
  void ShowStep(const std::string& text) override;
  void Close() override;
  // The window while open (for pictures and tests), else null.
  QDialog* Window() const;

 private:
  std::unique_ptr<QDialog> window_;
  QLabel* text_ = nullptr;
};

}  // namespace mv
