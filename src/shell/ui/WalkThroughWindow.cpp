/*
 * Shows the current step of an interactive lesson in a single floating tool window. File-level
 * globals keep that window as a QPointer, which becomes null when the window is deleted, together
 * with the title and text of the last ShowWalkThrough, so a step can be shown again with its hint.
 * WalkThroughType and WalkThroughStep hold the lesson and step, and a type of zero means no lesson
 * is running. ShowWalkThrough replaces any open window without asking, ShowWalkThroughStep
 * rewrites the text and flashes it, and closing by the user first asks ConfirmWalkThroughClose.
 * InstallWalkThrough sets up the command gate, the setup walk-through callbacks and the lesson
 * starter.
 */
#include "shell/ui/WalkThroughWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "core/AppState.h"
#include "core/Strings.h"
#include "core/ui/HelpViewer.h"
#include "setups/SetupWalkThrough.h"
#include "shell/Tips.h"
#include "shell/WalkThrough.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

const QColor kLightYellow(255, 255, 192);

QPointer<WalkThroughWindow> g_window;
QPointer<QWidget> g_owner;
std::string g_title;
std::string g_text;
int g_placement = 1;

// Frame geometry as left, top, right, bottom with right = left + width; a null widget gives an
// empty rect.
WindowRect RectOf(const QWidget* widget) {
  if (!widget) return {};
  const QRect r = widget->frameGeometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Falls back to 1024 when there is no primary screen.
int ScreenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 1024;
}

}  // namespace

// WA_DeleteOnClose deletes the window after an accepted close, and the destructor then clears
// g_window.
WalkThroughWindow::WalkThroughWindow(QWidget* owner, int placement) : QDialog(owner, Qt::Tool) {
  setObjectName("walk-through");
  setWindowTitle("Interactive Walk-Through");
  setAttribute(Qt::WA_DeleteOnClose);
  text_ = new QTextEdit(this);
  text_->setObjectName("walkThroughText");
  text_->setReadOnly(true);
  text_->setFrameStyle(0);
  // The text keeps 8 pixels from the sides and 10 from the top.
  text_->document()->setDocumentMargin(8);
  closeButton_ = new QPushButton("Close", this);
  closeButton_->setObjectName("closeButton");
  closeButton_->hide();
  // Shown at a lesson's last step: closing then ends the lesson without a question.
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  flashTimer_ = new QTimer(this);
  flashTimer_->setInterval(kFlashIntervalMs);
  // Each tick sets the colour that FlashTickWhite gives for the count; after kFlashTicks ticks the
  // timer stops and the background is left light yellow.
  connect(flashTimer_, &QTimer::timeout, this, [this] {
    SetBackground(FlashTickWhite(flashCount_));
    if (++flashCount_ >= kFlashTicks) {
      flashTimer_->stop();
      SetBackground(false);
    }
  });
  SetBackground(false);
  const int dpiX = ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96;
  const int dpiY = ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96;
  // 280x250 at 96 DPI, scaled to the nearest pixel: at 144 DPI, (280*144+48)/96 = 420 and
  // (250*144+48)/96 = 375.
  resize((280 * dpiX + 48) / 96, (250 * dpiY + 48) / 96);
  // Small screens give some steps another height or the corner of the main window.
  const SmallScreenFit fit = WalkThroughSmallScreen(WalkThroughType, WalkThroughStep, ScreenHeight());
  if (fit.height) resize(width(), fit.height);
  // A small screen can override the caller's placement with 5.
  if (fit.mode5) placement = 5;
  int x = 0, y = 0;
  WalkThroughPosition(placement, RectOf(owner), RectOf(MainWindowWidget()), width(), height(), dpiX, dpiY, ScreenHeight(),
                      &x, &y);
  move(x, y);
}

WalkThroughWindow::~WalkThroughWindow() {
  if (g_window == this) g_window = nullptr;
}

void WalkThroughWindow::SetBackground(bool white) {
  white_ = white;
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, white ? QColor(Qt::white) : kLightYellow);
  text_->setPalette(palette);
}

bool WalkThroughWindow::FlashWhite() const { return white_; }

void WalkThroughWindow::ShowText(const std::string& title, const std::string& text, bool hint) {
  text_->clear();
  QTextCursor cursor(text_->document());
  for (const TextRun& run : WalkThroughRuns(ComposeWalkThroughText(title, text, hint))) {
    QTextCharFormat format;
    format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
    cursor.insertText(QString::fromStdString(run.text), format);
  }
  // Moving the cursor to the end scrolls so the last text shows.
  text_->moveCursor(QTextCursor::End);
}

// Restarts from tick 0, so a flash asked for during another one starts over.
void WalkThroughWindow::Flash() {
  flashCount_ = 0;
  flashTimer_->start();
}

// The text fills the window, and the Close button, when shown, sits centred 5 pixels above the
// bottom edge, on top of the text.
void WalkThroughWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  text_->setGeometry(rect());
  const QSize button = closeButton_->sizeHint();
  closeButton_->setGeometry((width() - button.width()) / 2, height() - button.height() - 5, button.width(),
                            button.height());
}

// Esc goes through close(), so it gets the same question as the title bar's close button.
void WalkThroughWindow::reject() { close(); }

void WalkThroughWindow::closeEvent(QCloseEvent* event) {
  if (!ConfirmWalkThroughClose(this, closeButton_->isVisible())) {
    event->ignore();
    return;
  }
  // An accepted close ends the lesson.
  WalkThroughType = 0;
  if (g_window == this) g_window = nullptr;
  event->accept();
}

WalkThroughWindow* CurrentWalkThroughWindow() { return g_window.data(); }

void ShowWalkThrough(QWidget* owner, const std::string& title, const std::string& text, int placement) {
  // The old window goes without ending the lesson; argument 0 leaves WalkThroughType as it is.
  CloseWalkThrough(0);
  g_owner = owner;
  // Title and text are stored cut by CutUtf8, and later reshows use these cut copies.
  g_title = std::string(CutUtf8(title, 99));
  g_text = std::string(CutUtf8(text, 1999));
  g_placement = placement;
  auto* window = new WalkThroughWindow(owner, placement);
  g_window = window;
  window->ShowText(g_title, g_text, false);
  window->show();
  // The user goes on working in the owner.
  if (owner) owner->activateWindow();
}

void ShowWalkThroughStep(const std::string* text) {
  WalkThroughWindow* window = g_window.data();
  if (!window) return;
  // Given text replaces what is shown but not g_text; a null pointer shows the stored step text
  // again with its hint.
  if (text) {
    window->ShowText(g_title, *text, false);
  } else {
    window->ShowText(g_title, g_text, true);
  }
  window->Flash();
}

void CloseWalkThrough(int end) {
  if (WalkThroughWindow* window = g_window.data()) {
    // g_window is cleared first, and hide() sends no close event, so the user gets no question.
    g_window = nullptr;
    // Replaced or ended by the program: no question.
    window->hide();
    window->deleteLater();
  }
  if (end) WalkThroughType = 0;
}

void ShowWalkThroughCloseButton() {
  if (WalkThroughWindow* window = g_window.data()) {
    window->CloseButton()->show();
    window->resize(window->size());
  }
}

bool WalkThroughCommandGate(int command) {
  // Hold shows the step again with its hint and blocks the command; CloseThenRun ends the lesson
  // and then lets the command run.
  switch (WalkThroughGate(WalkThroughType, WalkThroughStep, command)) {
    case GateAnswer::Run: return true;
    case GateAnswer::CloseThenRun: CloseWalkThrough(1); return true;
    case GateAnswer::Hold: ShowWalkThroughStep(nullptr); return false;
  }
  return true;
}

int StartWalkThroughLesson(QWidget* mainWindow, int lesson, const std::function<bool(int)>& available,
                           const std::function<void()>& closeProgramWindows) {
  bool closeWindows = false;
  // Returns 1 when CheckLessonStart refuses, and 0 once the first step is shown at placement 1.
  if (CheckLessonStart(mainWindow, lesson, available, &closeWindows) != 0) return 1;
  if (closeWindows && closeProgramWindows) closeProgramWindows();
  WalkThroughType = lesson;
  WalkThroughStep = 1;
  ShowWalkThrough(mainWindow, LessonTitle(lesson), LessonStepText(lesson, 1), 1);
  return 0;
}

void InstallWalkThrough() {
  SetCommandGate(WalkThroughCommandGate);
  SetupWalkThroughCalls calls;
  calls.lesson = [] { return WalkThroughType; };
  // The step reads as 0 whenever no lesson is running.
  calls.step = [] { return WalkThroughType != 0 ? WalkThroughStep : 0; };
  calls.showStep = [](int32_t step, void* window) {
    WalkThroughStep = step;
    ShowWalkThrough(static_cast<QWidget*>(window), LessonTitle(WalkThroughType), LessonStepText(WalkThroughType, step),
                    2);
  };
  calls.reshowStep = [] { ShowWalkThroughStep(nullptr); };
  calls.endLesson = [] { CloseWalkThrough(1); };
  calls.showTip = [](int32_t tip, void* owner) { (void)ShowTipOnce(static_cast<WindowHandle>(owner), tip); };
  SetSetupWalkThroughCalls(std::move(calls));
  // The help's contents list the lessons; a lesson's link posts its command to the main window,
  // which checks its start as for any other caller. Other numbers are not commands of a link.
  SetWalkThroughStarter([](int lesson) {
    const std::vector<int32_t>& lessons = WalkThroughLessons();
    // Only listed lessons are posted, so other numbers from a link are ignored.
    if (std::find(lessons.begin(), lessons.end(), lesson) != lessons.end()) PostMainCommand(lesson);
  });
}

}  // namespace mv
