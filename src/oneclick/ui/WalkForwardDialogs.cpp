/*
 * The two dialogs on the way to a walk-forward OneClick setup, and the function that chains them.
 * CreateWalkForwardSetup first runs CreateWalkForwardDialog, whose OK passes the chosen template
 * name and a fresh OneClickSetup buffer to ChooseWalkForwardTemplate. Only when that chooser is
 * accepted does it mark the buffer as a template copy carrying the request and open
 * OneClickSetupDialog on it. WalkForwardNoticeDialog is a separate explanation window whose OK can
 * switch the notice off, and it paints its own information icon.
 */
#include "oneclick/ui/WalkForwardDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "core/DpiScale.h"
#include "core/HelpTopic.h"
#include "core/ui/DialogHelpers.h"
#include "oneclick/WalkForward.h"
#include "oneclick/ui/OneClickSetupDialog.h"
#include "prices/ui/DialogBoxes.h"

namespace mv {
namespace {

constexpr int kCreateWalkForwardHelp = 10577;
constexpr int kNoticeIconSize = 32;

// The main window: the top-level window of the owner (a listing is a child of the main
// window's work area).
QWidget* MainWindowOf(QWidget* owner) { return owner ? owner->window() : nullptr; }

}  // namespace

CreateWalkForwardDialog::CreateWalkForwardDialog(QWidget* parent, OneClickSetup* buffer)
    : QDialog(parent), buffer_(buffer) {
  setWindowTitle("Create Walk-Forward Analysis");
  setObjectName("create-walk-forward");
  setups = new QComboBox(this);
  setups->setObjectName("c1560");
  setups->setMinimumWidth(ScaleForDpiX(260));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const WalkForwardTemplates list = ListWalkForwardTemplates();
  QApplication::restoreOverrideCursor();
  for (const std::string& name : list.names) setups->addItem(QString::fromStdString(name));
  // list.selected picks the starting row; an index of -1 leaves no current item, which accept()
  // turns into an empty name.
  setups->setCurrentIndex(list.selected);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("OneClick Setup:", this));
  row->addWidget(setups, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok)->setObjectName("okButton");
  QPushButton* help = buttons->addButton("&Help", QDialogButtonBox::HelpRole);
  help->setObjectName("c1372");
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [this] { ShowHelpTopic(this, kCreateWalkForwardHelp); });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  adjustSize();
  // Centres on the owner's top-level window rather than on the owner, which may be a listing
  // inside the work area.
  CenterWindow(MainWindowOf(parent), this);
}

void CreateWalkForwardDialog::accept() {
  // With no current item the name is sent empty instead of whatever text the combo box shows.
  const std::string name = setups->currentIndex() < 0 ? std::string() : setups->currentText().toStdString();
  const DialogCheck refusal = ChooseWalkForwardTemplate(this, name, buffer_);
  // A refusal is shown and the dialog stays open, so another setup can be chosen; the dialog
  // closes only when the check passes.
  if (!refusal.Passed()) {
    ShowCheck(this, refusal, MB_OK | MB_ICONINFORMATION);
    return;
  }
  QDialog::accept();
}

WalkForwardNoticeDialog::WalkForwardNoticeDialog(QWidget* centreOn) : QDialog(centreOn) {
  setWindowTitle("Walk-Forward Analysis Help");
  setObjectName("walk-forward-notice");
  const char* const lines[] = {
      "A Walk-Forward Analysis is a OneClick search over the values of the variables of the selected result's "
      "strategy.",
      "Its AutoSearch Setup and Trading Rule are created from that strategy when you press OK, under the name you "
      "give the analysis.",
      "Dynamic Strategies are turned on: the search re-optimizes the variables at each period and trades the best "
      "values forward over the next one.",
      "Review the Evaluation Period, the Sectors and the Dynamic Strategies settings before you save the setup.",
  };
  auto* text = new QVBoxLayout;
  // The labels are named c1221, c1222 and so on, one per line of text, in order.
  int control = 1221;
  for (const char* line : lines) {
    auto* label = new QLabel(line, this);
    label->setWordWrap(true);
    label->setObjectName(QString("c%1").arg(control++));
    text->addWidget(label);
  }
  dontShow = new QCheckBox("Don't display this message again.", this);
  dontShow->setObjectName("c1249");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* body = new QHBoxLayout;
  // Room for the information icon painted at (10, 10).
  body->addSpacing(ScaleForDpiX(10 + kNoticeIconSize));
  body->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addWidget(dontShow);
  layout->addWidget(buttons);
  setMinimumWidth(ScaleForDpiX(460));
  adjustSize();
  CenterWindow(centreOn, this);
}

void WalkForwardNoticeDialog::accept() {
  // The notice is stopped only by OK with the box checked; Escape or closing the window rejects
  // and skips this.
  if (dontShow->isChecked()) StopWalkForwardNotice();
  QDialog::accept();
}

void WalkForwardNoticeDialog::paintEvent(QPaintEvent* event) {
  // The base dialog is painted first, then the icon goes on top, in the space the layout leaves on
  // the left.
  QDialog::paintEvent(event);
  QPainter painter(this);
  const int size = ScaleForDpiX(kNoticeIconSize);
  painter.drawPixmap(ScaleForDpiX(10), ScaleForDpiY(10),
                     style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
}

bool CreateWalkForwardSetup(QWidget* owner, const WalkForwardRequest& request) {
  auto buffer = std::make_unique<OneClickSetup>();
  {
    // The chooser lives only in this block, so it is destroyed before the setup dialog opens,
    // while the buffer lives on.
    CreateWalkForwardDialog chooser(owner, buffer.get());
    if (chooser.exec() != QDialog::Accepted) return false;
  }
  // An empty name with isTemplate 1 makes OneClickSetupDialog treat the buffer as a Copy, and the
  // walkForward pointer puts it in walk-forward mode.
  buffer->name[0] = '\0';
  buffer->isTemplate = 1;
  buffer->fieldsPage = nullptr;
  // The request is only borrowed; this is sound because the setup dialog runs modally and ends
  // before this function returns.
  buffer->walkForward = &request;
  OneClickSetupDialog dialog(owner, buffer.get());
  // True only when the setup dialog is accepted; cancelling either dialog gives false.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace mv
