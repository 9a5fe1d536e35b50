/*
 * Builds the shell's information dialogs: tips, the formula notice, About, Technical Support, the
 * start-up help notice, the license agreement, the update question and the new-in-version
 * question. Each dialog scales its 96-dpi sizes to the screen dpi and names its widgets so they
 * can be found. On closing, it hands the user's choices to logic calls such as CloseTipsDialog,
 * CloseFormulaNotice, AcceptUpdateQuestion or the New in Version calls. InstallInformationDialogs
 * connects the tip, formula-notice and start-up help hooks, plus the start-up formula check, to
 * these dialogs, each run modally with exec.
 */
#include "shell/ui/InfoDialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Strings.h"
#include "core/WindowHelpers.h"
#include "core/ui/DialogHelpers.h"
#include "db/Settings.h"
#include "db/TableHandle.h"
#include "shell/FormulaNotice.h"
#include "shell/MainFrameLogic.h"
#include "shell/Startup.h"
#include "shell/ui/FrameWindow.h"

namespace mv {
namespace {

// Rounds to the nearest pixel. For example, 17 at 144 dpi gives (2448 + 48) / 96 = 26, where the
// exact value is 25.5.
int Scale(int value, int dpi) { return (value * dpi + 48) / 96; }
// A dpi of zero or less, such as one not yet read, counts as 96.
int DpiX() { return ScreenDpiX.load() > 0 ? ScreenDpiX.load() : 96; }
int DpiY() { return ScreenDpiY.load() > 0 ? ScreenDpiY.load() : 96; }

QPixmap InformationIcon(int size) {
  return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size);
}

// The size is fixed first, so the dialog is centred at its final size.
void CenterOnMainWindow(QWidget* dialog) {
  dialog->adjustSize();
  CenterWindow(MainWindowWidget(), dialog);
}

std::string VersionLine() {
  std::string version;
  GetProgramVersion(&version, 1);
  return "Build Version: " + version;
}

// The tip's painted face: a grey band with the icon, the heading, a rule and the lines.
class TipFace : public QWidget {
 public:
  TipFace(const TipRecord& tip, QWidget* parent) : QWidget(parent), tip_(tip) {
    setObjectName("tipText");
    normal_ = QFont(font());
    normal_.setPixelSize(Scale(17, DpiY()));
    heading_ = QFont("Times New Roman");
    heading_.setStyleHint(QFont::Serif);
    heading_.setBold(true);
    heading_.setPixelSize(Scale(22, DpiY()));
    int lines = 0;
    int widest = 0;
    const QFontMetrics metrics(normal_);
    for (const std::string& line : tip_.lines) {
      // Empty lines are skipped both here and in paintEvent, so the measured size matches what is
      // painted.
      if (line.empty()) continue;
      ++lines;
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)));
    }
    // The extra pixel matches the line step in paintEvent.
    const int lineHeight = metrics.height() + 1;
    setMinimumSize(std::max(Scale(540, DpiX()), Scale(80, DpiX()) + widest + 20),
                   std::max(Scale(170, DpiY()), Scale(50, DpiY()) + lines * lineHeight + 10));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The grey band on the left holds the icon; the text area to its right is white.
    const int band = Scale(75, DpiX());
    painter.fillRect(QRect(0, 0, band, height()), QColor(192, 192, 192));
    painter.fillRect(QRect(band, 0, width() - band, height()), Qt::white);
    painter.drawPixmap(Scale(10, DpiX()), Scale(10, DpiY()), InformationIcon(48));
    painter.setFont(heading_);
    painter.setPen(Qt::black);
    const QFontMetrics headingMetrics(heading_);
    // Text is drawn at its baseline, so adding the ascent places the heading's top at y 10.
    painter.drawText(Scale(85, DpiX()), Scale(10, DpiY()) + headingMetrics.ascent(), "Did you know...");
    painter.setPen(QColor(192, 192, 192));
    // The rule under the heading runs from the band to the right edge.
    painter.drawLine(band, Scale(40, DpiY()), width(), Scale(40, DpiY()));
    painter.setPen(Qt::black);
    painter.setFont(normal_);
    const QFontMetrics metrics(normal_);
    int y = Scale(50, DpiY());
    for (const std::string& line : tip_.lines) {
      if (line.empty()) continue;
      painter.drawText(Scale(80, DpiX()), y + metrics.ascent(), QString::fromStdString(line));
      y += metrics.height() + 1;
    }
  }

 private:
  TipRecord tip_;
  QFont normal_;
  QFont heading_;
};

// A notice row in four columns: type, side, setup name, item.
class NoticeRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Every row gets the same scaled height whatever its text.
    return {Scale(500, DpiX()), Scale(15, DpiY())};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const std::vector<std::string> fields = SplitNoticeRow(index.data().toString().toStdString());
    // Columns in the order the headers stand: type, side, setup name, item.
    const int columns[4][2] = {{0, 5}, {2, 75}, {1, 126}, {3, 346}};
    // Each field is drawn at its column's scaled x plus 5, in a box 300 wide, and is vertically
    // centred in the row.
    for (const auto& [field, x] : columns) {
      painter->drawText(QRect(option.rect.left() + Scale(x, DpiX()) + 5, option.rect.top(), Scale(300, DpiX()),
                              option.rect.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(fields[field]));
    }
  }
};

QLabel* WhiteLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

void MakeWhite(QWidget* dialog) {
  QPalette palette = dialog->palette();
  palette.setColor(QPalette::Window, Qt::white);
  dialog->setPalette(palette);
  // Without auto-fill the white Window colour would not be painted behind the children.
  dialog->setAutoFillBackground(true);
}

// The program's picture at the head of About and Technical Support (bitmap 355), else its name.
QLabel* ProgramPicture(QWidget* parent) {
  auto* picture = new QLabel(parent);
  picture->setObjectName("programPicture");
  const QImage image = LoadResourceBitmap(355);
  // When the bitmap cannot be loaded, a bold name at twice the point size takes its place.
  if (!image.isNull()) {
    picture->setPixmap(QPixmap::fromImage(image));
  } else {
    QFont big = picture->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    picture->setFont(big);
    picture->setText("Morvelandium");
  }
  picture->setAlignment(Qt::AlignHCenter);
  picture->setContentsMargins(0, Scale(5, DpiY()), 0, 0);
  return picture;
}

QDialogButtonBox* OkButton(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

// ---- Tips ----

TipsDialog::TipsDialog(const TipRecord& tip, QWidget* owner) : QDialog(owner), tip_(tip) {
  setObjectName("tips");
  setWindowTitle("Morvelandium Tips");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new TipFace(tip_, this));
  auto* row = new QHBoxLayout;
  doNotShow_ = new QCheckBox("Do Not Show This Tip Again", this);
  doNotShow_->setObjectName("doNotShowBox");
  turnOffAll_ = new QCheckBox("Turn Off All Tips", this);
  turnOffAll_->setObjectName("turnOffAllBox");
  row->addWidget(doNotShow_);
  row->addWidget(turnOffAll_);
  row->addStretch();
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row->addWidget(ok);
  layout->addLayout(row);
  CenterOnMainWindow(this);
}

void TipsDialog::done(int result) {
  // The accepted or rejected result is mapped to IDOK or IDCANCEL. done runs for every way of
  // closing, so both check boxes always reach CloseTipsDialog, and the answer is kept for
  // Answer().
  answer_ = CloseTipsDialog(tip_, doNotShow_->isChecked(), turnOffAll_->isChecked(),
                            result == QDialog::Accepted ? IDOK : IDCANCEL);
  // When all tips are turned off, the main window's Show Tips check mark is cleared, if there is a
  // main window and the command has an action.
  if (answer_ == kTipsTurnedOff) {
    if (FrameWindow* frame = CurrentFrameWindow()) {
      if (QAction* action = frame->CommandAction(CMD_SHOW_TIPS)) action->setChecked(false);
    }
  }
  QDialog::done(result);
}

// ---- Formula notice ----

NoticeListDialog::NoticeListDialog(const std::vector<std::string>& rows, QWidget* owner) : QDialog(owner) {
  setObjectName("formulaNotice");
  setWindowTitle("Morvelandium Bug Notification");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(InformationIcon(48));
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(WhiteLabel(
      "The way a capitalized AND or OR inside parentheses is evaluated has changed in this version.  The setups "
      "below use this in their formulas; please check that they still do what you intend.",
      this), 1);
  layout->addLayout(top);
  auto* header = new QLabel(this);
  header->setObjectName("noticeHeader");
  // The cell widths add up to 341 before Item, roughly matching where the delegate's columns
  // start.
  header->setText(QString("<table><tr><td width=%1>Type</td><td width=%2>Side</td><td width=%3>Setup Name</td>"
                          "<td>Item</td></tr></table>")
                      .arg(Scale(70, DpiX()))
                      .arg(Scale(51, DpiX()))
                      .arg(Scale(220, DpiX())));
  layout->addWidget(header);
  list_ = new QListWidget(this);
  list_->setObjectName("noticeList");
  list_->setItemDelegate(new NoticeRowDelegate(list_));
  // sortItems orders the rows by their whole text, ascending, so the first field decides the
  // order, not the order the rows arrive in.
  for (const std::string& row : rows) list_->addItem(QString::fromStdString(row));
  list_->sortItems();
  list_->setMinimumSize(Scale(560, DpiX()), Scale(200, DpiY()));
  layout->addWidget(list_);
  auto* bottom = new QHBoxLayout;
  doNotDisplay_ = new QCheckBox("Do Not Display This Message Again", this);
  doNotDisplay_->setObjectName("doNotDisplayBox");
  bottom->addWidget(doNotDisplay_);
  bottom->addStretch();
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  adjustSize();
  // Centred on the given owner rather than on the main window.
  CenterWindow(owner, this);
}

void NoticeListDialog::accept() {
  // Only OK reaches accept, so the check box is recorded only then; Escape closes without
  // recording it.
  CloseFormulaNotice(doNotDisplay_->isChecked());
  QDialog::accept();
}

// ---- About ----

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("about");
  setWindowTitle("About Morvelandium");
  MakeWhite(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProgramPicture(this));
  auto* version = new QLabel(QString::fromStdString(VersionLine()), this);
  version->setObjectName("versionLine");
  version->setAlignment(Qt::AlignHCenter);
  layout->addWidget(version);
  for (const char* line : {"Back-testing and daily signals for the private trader.",
                           "Copyright (C) the Morvelandium developers."}) {
    auto* label = new QLabel(line, this);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  layout->addWidget(OkButton(this));
  setMinimumWidth(Scale(380, DpiX()));
}

// ---- Technical Support ----

SupportLinkLabel::SupportLinkLabel(SupportLink link, const QString& text, QWidget* parent)
    : QLabel(text, parent), link_(link) {
  QFont underlined = font();
  // Every link is underlined except the data folder.
  underlined.setUnderline(link != SupportDataFolder);
  underlined.setPixelSize(Scale(14, DpiY()));
  setFont(underlined);
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
  setPalette(palette);
  setCursor(Qt::PointingHandCursor);
}

void SupportLinkLabel::mousePressEvent(QMouseEvent* event) {
  // A left click opens the link and is consumed; other buttons go to QLabel.
  if (event->button() == Qt::LeftButton) {
    // A link that does not open has been reported.
    (void)OpenSupportLink(window(), link_);
    return;
  }
  QLabel::mousePressEvent(event);
}

TechnicalSupportDialog::TechnicalSupportDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("technicalSupport");
  setWindowTitle("Morvelandium Technical Support");
  MakeWhite(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ProgramPicture(this));
  layout->addWidget(new QLabel(QString::fromStdString(VersionLine()), this));
  const struct {
    SupportLink link;
    const char* caption;
    const char* name;
  } links[] = {{SupportEmail, "Technical support:", "supportEmail"},
               {SupportComments, "Comments and suggestions:", "commentsEmail"},
               {SupportForum, "User forum:", "userForum"},
               {SupportWebSite, "Web site:", "webSite"},
               {SupportUpdates, "Program updates:", "programUpdates"}};
  // Each row is a caption and a clickable label, named from the table so LinkLabel and lookups by
  // name can find it.
  for (const auto& entry : links) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(entry.caption, this));
    auto* label = new SupportLinkLabel(entry.link, QString::fromStdString(SupportLinkText(entry.link)), this);
    label->setObjectName(entry.name);
    row->addWidget(label);
    row->addStretch();
    layout->addLayout(row);
  }
  auto* folder =
      new SupportLinkLabel(SupportDataFolder, QString::fromStdString(SupportLinkText(SupportDataFolder)), this);
  folder->setObjectName("dataFolder");
  layout->addWidget(folder);
  layout->addWidget(OkButton(this));
  setMinimumWidth(Scale(440, DpiX()));
}

SupportLinkLabel* TechnicalSupportDialog::LinkLabel(SupportLink link) const {
  // Searches every SupportLinkLabel below the dialog and returns the first with that link, or null
  // when none has it.
  for (SupportLinkLabel* label : findChildren<SupportLinkLabel*>()) {
    if (label->Link() == link) return label;
  }
  return nullptr;
}

// ---- Help notice ----

HelpNoticeDialog::HelpNoticeDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("helpNotice");
  setWindowTitle("Morvelandium Help");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WhiteLabel(
      "The Morvelandium Help has been opened in its own window.  It opens by itself for your first few starts; "
      "you can open it at any time through the Help > Contents menu.",
      this));
  layout->addWidget(OkButton(this));
  setMinimumWidth(Scale(360, DpiX()));
  CenterOnMainWindow(this);
}

// ---- License Agreement ----

std::string LicenseAgreementText() { return std::string(CutUtf8(LoadHtmlResource(504), 25000)); }

LicenseAgreementDialog::LicenseAgreementDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("licenseAgreement");
  setWindowTitle("Morvelandium License Agreement");
  auto* layout = new QVBoxLayout(this);
  text_ = new QTextEdit(this);
  text_->setObjectName("agreementText");
  text_->setReadOnly(true);
  // Tab stops every 16 pixels in the agreement's HTML.
  text_->setTabStopDistance(16);
  text_->document()->setDocumentMargin(Scale(4, DpiX()));
  QPalette palette = text_->palette();
  palette.setColor(QPalette::Base, Qt::white);
  text_->setPalette(palette);
  text_->setHtml(QString::fromStdString(LicenseAgreementText()));
  layout->addWidget(text_);
  layout->addWidget(OkButton(this));
  resize(Scale(560, DpiX()), Scale(420, DpiY()));
}

// ---- Check for Program Updates ----

CheckForUpdatesDialog::CheckForUpdatesDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("checkForUpdates");
  setWindowTitle("Check for Program Updates");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(InformationIcon(32));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* body = new QVBoxLayout;
  body->addWidget(WhiteLabel("Program updates are free and often contain new features or other program enhancements.", this));
  body->addWidget(WhiteLabel("The following options can be used to alert you to the updates when they become available.", this));
  checkNow_ = new QCheckBox("Yes, check for updates now.", this);
  checkNow_->setObjectName("checkNowBox");
  // Both choices start checked, so OK without changes accepts both.
  checkNow_->setChecked(true);
  eachStart_ = new QCheckBox("Yes, check for updates each time I start Morvelandium.", this);
  eachStart_->setObjectName("eachStartBox");
  eachStart_->setChecked(true);
  body->addWidget(checkNow_);
  body->addWidget(eachStart_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("&OK", QDialogButtonBox::AcceptRole)->setObjectName("okButton");
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  body->addWidget(buttons);
  layout->addLayout(body);
  CenterOnMainWindow(this);
}

void CheckForUpdatesDialog::accept() {
  // The callback posts MsgStartUpgradeCheck with l 0, the non-quiet check. Whether it runs is up
  // to AcceptUpdateQuestion.
  AcceptUpdateQuestion(this, checkNow_->isChecked(), eachStart_->isChecked(),
                       [] { PostMainMessage(MsgStartUpgradeCheck, 0, 0); });
  QDialog::accept();
}

// ---- New in Version 2 ----

NewInVersionDialog::NewInVersionDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("newInVersion");
  setWindowTitle("New in Version 2");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(InformationIcon(32));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* body = new QVBoxLayout;
  body->addWidget(WhiteLabel("Version 2 brings many new features.  A 15-minute movie shows them and how to use them.", this));
  body->addWidget(WhiteLabel("Would you like to watch the New in Version 2 movie now?", this));
  dontDisplay_ = new QCheckBox("Don't display this message again.", this);
  dontDisplay_->setObjectName("dontDisplayBox");
  body->addWidget(dontDisplay_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* yes = buttons->addButton("Yes", QDialogButtonBox::YesRole);
  yes->setObjectName("yesButton");
  QPushButton* no = buttons->addButton("No", QDialogButtonBox::NoRole);
  no->setObjectName("noButton");
  connect(yes, &QPushButton::clicked, this, &NewInVersionDialog::Yes);
  connect(no, &QPushButton::clicked, this, &NewInVersionDialog::No);
  body->addWidget(buttons);
  layout->addLayout(body);
  CenterOnMainWindow(this);
}

void NewInVersionDialog::Yes() {
  // The dialog stays open unless AcceptNewInVersion returns 0.
  if (AcceptNewInVersion(dontDisplay_->isChecked()) == 0) accept();
}

void NewInVersionDialog::No() {
  DeclineNewInVersion(dontDisplay_->isChecked());
  // No always closes after the choice is recorded.
  accept();
}

void InstallInformationDialogs() {
  SetTipsDialog([](const TipRecord& tip) {
    // The tip's owner becomes the dialog's parent, and the answer is returned once exec ends.
    TipsDialog dialog(tip, static_cast<QWidget*>(tip.owner));
    dialog.exec();
    return dialog.Answer();
  });
  SetFormulaNoticeDialog([](WindowHandle owner, const std::vector<std::string>& rows) {
    NoticeListDialog(rows, static_cast<QWidget*>(owner)).exec();
  });
  // The hook's previous value, returned by SetStartupHelpDialog, is not kept.
  SetStartupHelpDialog([](QWidget* owner) { HelpNoticeDialog(owner).exec(); });
  // The start-up formula check uses the main window as the owner of anything it shows.
  SetStartupHook(StartupHook::ValidateFormulas, [] { return ValidateFormulasAtStartup(MainWindowWidget()); });
}

}  // namespace mv
