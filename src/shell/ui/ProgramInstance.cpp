#include "shell/ui/ProgramInstance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#include "core/AppState.h"
#include "core/EventSink.h"
#include "shell/InstanceLock.h"
#include "shell/ui/MainFrame.h"
#include "shell/ui/ProgramEnd.h"

namespace mv {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr char kTaken[] = "ok\n";

QLocalServer* g_server = nullptr;
int g_signalPipe[2] = {-1, -1};
// A signal that the event loop took while the start-up ran, for which the main window has not
// been told yet (the GUI thread's own state).
bool g_takenDuringStartup = false;

void BringMainWindowForward() {
  MainFrame* frame = MainWindow();
  if (!frame) return;
  if (frame->isMinimized()) frame->showNormal();
  frame->raise();
  frame->activateWindow();
}

// Answers a request of a second start once its whole line has arrived.
void TakeRequest(QLocalSocket* client) {
  if (!client->canReadLine()) return;
  if (client->readLine() != kActivate) return;
  LogEvent(EVENT_INFO, "A new start of this installation was handed over to the running copy.");
  client->write(kTaken);
  client->flush();
  BringMainWindowForward();
}

void OnSignal(int signal) {
  // Only async-signal-safe work: the flag that every wait of the start-up looks at (a lock-free
  // atomic), and a byte that wakes the event loop, which does the rest.
  const int savedErrno = errno;
  TerminationSignal.store(signal, std::memory_order_relaxed);
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

int HandOverToRunningCopy(const std::string& installation, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(InstanceSocketPath(installation)));
  if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return 0;
  socket.write(kActivate);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return 0;
  // The answer comes once the running copy's event loop took the request; a copy that is still
  // starting takes it later from the socket, after this start has ended.
  socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
  const bool taken = socket.readAll().startsWith("ok");
  socket.disconnectFromServer();
  return taken ? 1 : 0;
}

int StartInstanceServer(const std::string& installation) {
  if (g_server) return 0;
  const QString name = QString::fromStdString(InstanceSocketPath(installation));
  // Only the holder of the installation's lock gets here: a socket under this name was left
  // by a copy that no longer runs.
  QLocalServer::removeServer(name);
  auto* server = new QLocalServer(qApp);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    LogEvent(EVENT_ERROR, "The hand-over socket could not be opened: " + server->errorString().toStdString());
    delete server;
    return 1;
  }
  QObject::connect(server, &QLocalServer::newConnection, server, [server] {
    while (QLocalSocket* client = server->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [client] { TakeRequest(client); });
      // A start that gave up waiting has left its request in the socket already.
      TakeRequest(client);
    }
  });
  g_server = server;
  return 0;
}

void StopInstanceServer() {
  if (!g_server) return;
  g_server->close();
  delete g_server;
  g_server = nullptr;
}

void InstallTerminationSignals() {
  if (g_signalPipe[0] >= 0) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    MainFrame* frame = MainWindow();
    if (StartupInProgress.load() != 0 || !frame) {
      // During the start-up: the dialog or box whose loop runs ends, and the start-up, which
      // looks at TerminationSignal after every step, ends (or, once the main window is shown,
      // closes it through ForwardTerminationAfterStartup).
      g_takenDuringStartup = true;
      QCoreApplication::exit(0);
    } else {
      // Whatever dialog or box is open closes first, and nothing waits for an answer.
      frame->EndProgram(TerminationSignalName(TerminationSignal.load()), true);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return TerminationSignal.load() != 0; }

void ForwardTerminationAfterStartup() {
  if (!std::exchange(g_takenDuringStartup, false) || TerminationSignal.load() == 0) return;
  QTimer::singleShot(0, qApp, [] {
    if (MainFrame* frame = MainWindow()) frame->EndProgram(TerminationSignalName(TerminationSignal.load()), true);
  });
}

}  // namespace mv
