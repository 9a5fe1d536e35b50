// The body of main() for widget test programs: one QApplication for the whole program,
// headless unless the environment names another platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace mv::test {

inline int RunQtTests(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  // As the program: the Web Page tab's browser engine shares the OpenGL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace mv::test
