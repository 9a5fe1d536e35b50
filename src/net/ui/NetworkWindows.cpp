/*
 * Builds the Server Log and Client Log windows as MDI children and connects them to the networking
 * layer. Each NetLogWindow puts itself in g_serverWindow or g_clientWindow when it is built and
 * takes itself out when it is destroyed. The sinks are installed once, by the first window. They
 * may be called from any thread, and they queue their work to the main thread, where it reaches
 * whichever window is registered at that moment. OnToggle starts or stops the server or the client
 * connection. Refresh copies the current settings and live state into the panel, and SetStatus
 * lays a status text over that refresh.
 */
#include "net/ui/NetworkWindows.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>

#include "core/MessageBox.h"
#include "core/ui/DialogHelpers.h"
#include "net/InstanceProtocol.h"
#include "net/NetworkSettings.h"
#include "net/ui/NetworkDialogs.h"

namespace mv {
namespace {

// ShowLogWindow tags each new window with one of these and looks it up again by the same tag, so a
// second request brings the existing window forward instead of opening another.
constexpr const char* kServerWindowClass = "Morvelandium_ServerListing";
constexpr const char* kClientWindowClass = "Morvelandium_ClientListing";

// The open windows; read and written on the main thread only.
QPointer<NetLogWindow> g_serverWindow, g_clientWindow;

// Runs `work` on the main thread.
template <class Work>
void OnMainThread(Work work) {
  // With no application object the work is dropped. QueuedConnection defers it to the main event
  // loop even when the caller is already on the main thread.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, work, Qt::QueuedConnection);
}

void InstallSinks() {
  // The static flag means only the first window constructed installs the sinks; every later window
  // reuses them.
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetServerLogSink([](const LocalTime& time, const std::string& text) {
    // The text is converted and the time copied into the lambda by value, because the sink's
    // reference parameters may no longer exist when the queued work runs.
    OnMainThread([time, line = QString::fromStdString(text)] {
      // The QPointer is checked on the main thread. If the window was closed before the work ran,
      // the pointer is null and the line is not shown.
      if (g_serverWindow) g_serverWindow->AddLine(time, line);
    });
  });
  SetClientLogSink([](const LocalTime& time, const std::string& text) {
    OnMainThread([time, line = QString::fromStdString(text)] {
      if (g_clientWindow) g_clientWindow->AddLine(time, line);
    });
  });
  SetClientStatusSink([](const std::string& text) {
    OnMainThread([status = QString::fromStdString(text)] {
      if (g_clientWindow) g_clientWindow->SetStatus(status);
    });
  });
  SetClientFlagSink([] {
    OnMainThread([] {
      // The flag is read again here on the main thread rather than captured. Every top-level
      // widget is then repainted, not only this window.
      if (g_clientWindow) g_clientWindow->Toggle()->SetActive(ClientConnectionFlag());
      for (QWidget* w : QApplication::topLevelWidgets()) w->update();
    });
  });
}

// Formats a number as two digits with a leading zero, keeping only the last two: 7 gives "07" and
// 2031 gives "31".
QString Two(int n) { return QString("%1").arg(n % 100, 2, 10, QChar('0')); }

// Creates a framed, empty label for the panel. The object name lets the label be found by name
// later.
QLabel* Field(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFrameShape(QFrame::StyledPanel);
  label->setMinimumWidth(100);
  return label;
}

QMdiSubWindow* ShowLogWindow(QMdiArea* area, bool server) {
  const char* windowClass = server ? kServerWindowClass : kClientWindowClass;
  // A window that is already open is reused, so each MDI area shows at most one log window of each
  // kind.
  QMdiSubWindow* child = FindMdiChild(area, windowClass);
  if (!child) {
    auto* window = new NetLogWindow(server);
    SetWindowClass(window, windowClass);
    child = area->addSubWindow(window);
    // Closing the subwindow deletes the NetLogWindow. Its destructor clears the global pointer, so
    // queued lines arriving after that are dropped.
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowTitle(window->windowTitle());
    child->resize(760, 400);
  }
  // A minimised window is restored before it is shown and activated.
  if (child->isMinimized()) child->showNormal();
  child->show();
  area->setActiveSubWindow(child);
  return child;
}

}  // namespace

// Reads the fixed columns of "YYYYMMDD HH:MM:SS text". Characters 4–5 are the month, 6–7 the day
// and 2–3 the two-digit year; the century digits are dropped.
bool ReadNetLogFileLine(const std::string& line, QString& date, QString& time, QString& text) {
  // Only the length and the two separators are checked; the digit positions are taken as they are.
  // A line of exactly 18 characters gives empty text.
  if (line.size() < 18 || line[8] != ' ' || line[17] != ' ') return false;
  date = QString::fromStdString(line.substr(4, 2) + "/" + line.substr(6, 2) + "/" + line.substr(2, 2));
  time = QString::fromStdString(line.substr(9, 8));
  // The text is cut to 255 characters, the same limit AddLine uses.
  text = QString::fromStdString(line.substr(18)).left(255);
  return true;
}

// ---- The toggle button ----

NetToggleButton::NetToggleButton(const QString& name, QWidget* parent)
    : QPushButton(name, parent), name_(name) {
  // The fixed width of 190 matches the panel below the button.
  setFixedSize(190, 65);
}

// update() is needed because the look depends entirely on active_ in paintEvent.
void NetToggleButton::SetActive(bool active) {
  active_ = active;
  update();
}

// Draws everything itself instead of using the style: a rounded gradient that turns darker while
// the button is pressed, green when active and grey otherwise.
void NetToggleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The rectangle is inset so the 1-pixel antialiased border stays inside the widget.
  const QRect r = rect().adjusted(1, 1, -2, -2);
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  const QColor base = active_ ? QColor(40, 150, 60) : QColor(150, 150, 150);
  fill.setColorAt(0, isDown() ? base.darker(130) : base.lighter(140));
  fill.setColorAt(1, isDown() ? base.darker(160) : base);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(base.darker(170), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(r, 8, 8);
  // The light: lit while active.
  const QRect light(r.left() + 14, r.center().y() - 9, 18, 18);
  painter.setBrush(active_ ? QColor(120, 255, 120) : QColor(90, 90, 90));
  painter.drawEllipse(light);
  QFont font = painter.font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  const QString state = active_ ? tr("On") : tr("Off");
  // The text area begins 40 pixels in, past the light, which spans 14 to 32 pixels from the left
  // edge.
  painter.drawText(r.adjusted(40, 0, 0, 0), Qt::AlignCenter, name_ + "  " + state);
}

// ---- The window ----

NetLogWindow::NetLogWindow(bool server, QWidget* parent) : QWidget(parent), server_(server) {
  // Installs the sinks before this window registers itself, so its own lines can reach it.
  InstallSinks();
  setObjectName(server ? "serverLogWindow" : "clientLogWindow");
  setWindowTitle(server ? tr("Server Log") : tr("Client Log"));
  toggle_ = new NetToggleButton(server ? tr("Server") : tr("Client"), this);
  toggle_->setObjectName(server ? "serverButton" : "clientButton");
  address_ = Field("address", this);
  port_ = Field("port", this);
  status_ = Field("status", this);
  auto* panel = new QWidget(this);
  panel->setObjectName("panel");
  panel->setFixedWidth(190);
  auto* form = new QFormLayout(panel);
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(tr("Address:"), address_);
  form->addRow(tr("Port:"), port_);
  form->addRow(tr("Status:"), status_);
  if (server) {
    // Only the server window has this label; it stays null for the client, and Refresh touches it
    // only in the server branch.
    connections_ = Field("connections", this);
    form->addRow(tr("Connections:"), connections_);
  }
  auto* configure = new QPushButton(tr("Configure..."), panel);
  configure->setObjectName("configure");
  form->addRow(configure);
  log_ = new QTreeWidget(this);
  log_->setObjectName("log");
  log_->setColumnCount(3);
  log_->setHeaderLabels({tr("Date"), tr("Time"), tr("Description")});
  log_->setRootIsDecorated(false);
  log_->setUniformRowHeights(true);
  log_->setSelectionMode(QAbstractItemView::NoSelection);
  log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The last column does not stretch. Its fixed width of 1380 pixels, together with the permanent
  // horizontal scroll bar, lets long descriptions be scrolled.
  log_->header()->setStretchLastSection(false);
  log_->setColumnWidth(0, 60);
  log_->setColumnWidth(1, 60);
  log_->setColumnWidth(2, 1380);
  log_->setStyleSheet("QTreeWidget { background: white; }");

  auto* left = new QVBoxLayout;
  left->addWidget(toggle_);
  left->addSpacing(7);
  left->addWidget(panel);
  left->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(left);
  layout->addWidget(log_, 1);

  connect(toggle_, &QPushButton::clicked, this, &NetLogWindow::OnToggle);
  connect(configure, &QPushButton::clicked, this, &NetLogWindow::OnConfigure);
  // The file's lines are loaded before the window registers itself, so lines queued afterwards are
  // appended below them.
  LoadLog();
  (server ? g_serverWindow : g_clientWindow) = this;
  Refresh();
}

// Each window clears the global pointer only if the pointer still refers to it, so a registration
// made by another window is left in place.
NetLogWindow::~NetLogWindow() {
  // Later lines go to the file only.
  if (server_ && g_serverWindow == this) g_serverWindow = nullptr;
  if (!server_ && g_clientWindow == this) g_clientWindow = nullptr;
}

void NetLogWindow::LoadLog() {
  // A log file that is missing or cannot be opened yields no lines, and the window opens with an
  // empty log.
  std::ifstream in(server_ ? ServerLogPath() : ClientLogPath());
  QList<QTreeWidgetItem*> items;
  for (std::string line; std::getline(in, line);) {
    // A trailing carriage return is removed so files with CRLF line endings parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    QString date, time, text;
    // Each line is cut to 500 characters before it is parsed. Lines of any other form are skipped.
    if (ReadNetLogFileLine(line.substr(0, 500), date, time, text))
      items.append(new QTreeWidgetItem(QStringList{date, time, text}));
  }
  // All items are added in one call and then the view scrolls to the last one.
  log_->addTopLevelItems(items);
  if (!items.isEmpty()) log_->scrollToItem(items.back());
}

void NetLogWindow::AddLine(const LocalTime& time, const QString& text) {
  QScrollBar* bar = log_->verticalScrollBar();
  // The log follows new lines while the user looks at its end, and stays put otherwise.
  const bool atEnd = bar->value() >= bar->maximum() || isMinimized();
  auto* item = new QTreeWidgetItem(
      QStringList{Two(time.month) + "/" + Two(time.day) + "/" + Two(time.year),
                  Two(time.hour) + ":" + Two(time.minute) + ":" + Two(time.second), text.left(255)});
  log_->addTopLevelItem(item);
  if (atEnd) log_->scrollToItem(item);
}

// Reads the settings and the live state again on every call; nothing is cached.
void NetLogWindow::Refresh() {
  const NetworkSettings s = CurrentNetworkSettings();
  if (server_) {
    const bool active = ServerIsListening();
    // The address and port are shown only when they are set as static or the server is live;
    // otherwise both stay blank.
    const bool show = s.ServerAddressStatic != 0 || active;
    address_->setText(show ? QString::fromStdString(s.ServerAddress) : QString());
    // While listening, the port actually in use is shown; otherwise the configured port.
    port_->setText(show ? QString::number(active ? ServerListeningPort() : s.ServerPort) : QString());
    status_->setText(active ? tr("Activated") : tr("Deactivated"));
    // The server window shows "0" here on every refresh.
    connections_->setText("0");
    toggle_->SetActive(active);
  } else {
    const bool connected = ClientConnectionFlag();
    const bool show = s.ClientAddressStatic != 0 || connected;
    address_->setText(show ? QString::fromStdString(s.ClientAddress) : QString());
    port_->setText(show ? QString::number(s.ClientPort) : QString());
    status_->setText(connected ? tr("Connected.") : tr("Disconnected."));
    toggle_->SetActive(connected);
  }
}

// Refresh writes the default status text first, so the given text replaces it. The toggle is then
// read again from the live state.
void NetLogWindow::SetStatus(const QString& text) {
  Refresh();
  status_->setText(text);
  toggle_->SetActive(server_ ? ServerIsListening() : ClientConnectionFlag());
}

// On the server window: stops the server if it is listening, otherwise picks an address and starts
// listening. On the client window: disconnects after a confirmation, or connects after asking for
// a server address when none is static.
void NetLogWindow::OnToggle() {
  if (server_) {
    if (ServerIsListening()) {
      ServerStopListening();
      Refresh();
      return;
    }
    NetworkSettings s = CurrentNetworkSettings();
    std::string address;
    // ChooseListeningAddress fills address only for the Use case. The Ask case reads it back from
    // the settings after the dialog.
    switch (ChooseListeningAddress(s, LocalAddressTexts(), address)) {
      case ListeningChoice::NoAddress:
        ShowMessageBox(this, "Unable to identify a valid network connection.", "Network Error",
                       MB_OK | MB_ICONINFORMATION);
        return;
      case ListeningChoice::Ask: {
        SetListeningAddressDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) return;
        // The dialog stores its choice in the current settings, so they are read again.
        s = CurrentNetworkSettings();
        address = s.ServerAddress;
        break;
      }
      case ListeningChoice::Use:
        break;
    }
    s.ServerAddress = address;  // for the current run
    SetCurrentNetworkSettings(s);
    std::string error;
    // A nonzero return means failure and comes with error text. Refresh runs whether or not the
    // server started.
    if (ServerListen(s.ServerPort, address, error) != 0) {
      ShowMessageBox(window(), "Failed to activate server: " + error, "Server Error", MB_OK | MB_ICONWARNING);
    }
    Refresh();
    return;
  }
  if (ClientConnectionFlag()) {
    // Only Yes disconnects; No and Cancel leave the connection as it is.
    if (ShowMessageBox(this, "The transmission has not completed.  Are you sure you want to disconnect?",
                       "Confirm Disconnect", MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
      return;
    // The flag is cleared before ClientDisconnect runs.
    SetClientConnectionFlag(false);
    ClientDisconnect();
    SetStatus(tr("Disconnected"));
    return;
  }
  // When no client address is set as static, the dialog must be accepted first; cancelling it
  // starts nothing.
  if (CurrentNetworkSettings().ClientAddressStatic == 0) {
    SetServerAddressDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
  }
  // The connection starts and the method returns at once. Later statuses and the flag arrive
  // through the sinks.
  StartClientConnect();
  SetStatus(tr("Connecting..."));
}

// The settings dialog is modal, and the panel is refreshed afterwards whether it was accepted or
// cancelled.
void NetLogWindow::OnConfigure() {
  if (server_) {
    ServerSettingsDialog dialog(this);
    dialog.exec();
  } else {
    ClientSettingsDialog dialog(this);
    dialog.exec();
  }
  Refresh();
}

QMdiSubWindow* ShowServerLogWindow(QMdiArea* area) { return ShowLogWindow(area, true); }
QMdiSubWindow* ShowClientLogWindow(QMdiArea* area) { return ShowLogWindow(area, false); }

// Disconnects the client, waits for the connect work with JoinClientConnect, and then stops the
// server, in that order.
void StopInstanceNetworking() {
  ClientDisconnect();
  JoinClientConnect();
  ServerStopListening();
}

}  // namespace mv
