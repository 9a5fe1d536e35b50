/*
 * Implements the formula editor: a plain-text edit with a syntax highlighter, a stored-length
 * limit, a context menu of clipboard and whole-strategy commands, and a process-wide hook that
 * opens the formula builder. The highlighter scans the whole document once per revision into typed
 * ranges and colours each line from them. A line's block state records a range that runs past its
 * end, so Qt colours the following lines again. The widget holds LF line ends while stored text
 * uses CR LF; StoredText and SetStoredText convert between them, and the limit counts the stored
 * form. Menu actions carry numeric codes that RunMenuCommand dispatches; the Setups page buttons
 * use the same codes.
 */
#include "formula/ui/FormulaEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>

#include "core/ui/DialogHelpers.h"

namespace mv {

FormulaHighlighter::FormulaHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), colours_(CurrentFormulaColours()) {}

void FormulaHighlighter::SetColours(const FormulaColours& colours) {
  colours_ = colours;
  rehighlight();
}

const std::vector<FormulaTextRange>& FormulaHighlighter::Ranges() {
  QTextDocument* doc = document();
  // One scan serves every block of one change.
  if (doc->revision() != scannedRevision_ || doc->characterCount() != scannedText_.size() + 1) {
    scannedText_ = doc->toPlainText();
    scannedRevision_ = doc->revision();
    // toPlainText positions are UTF-16 units, the same units as the block positions that
    // highlightBlock compares them with.
    ranges_ = ScanFormulaText(std::u16string_view(reinterpret_cast<const char16_t*>(scannedText_.utf16()),
                                                  static_cast<size_t>(scannedText_.size())),
                              ClassifyFormulaWord);
  }
  return ranges_;
}

// Each line is painted plain first, then every range that overlaps it is laid over it. Range ends
// are inclusive, and the break assumes the ranges are ordered by start.
void FormulaHighlighter::highlightBlock(const QString& text) {
  const size_t blockStart = static_cast<size_t>(currentBlock().position());
  const size_t blockEnd = blockStart + static_cast<size_t>(text.size());  // the line end's position
  QTextCharFormat plain;
  plain.setForeground(ColourFromSetting(colours_[FORMULA_PLAIN]));
  setFormat(0, static_cast<int>(text.size()), plain);
  int endState = -1;
  for (const FormulaTextRange& r : Ranges()) {
    if (r.last < blockStart) continue;
    if (r.first > blockEnd) break;
    // Example: a comment from 10 to 40 over a line spanning 0 to 20 reaches 20, the line end, so
    // the line ends in state kind.
    if (r.first <= blockEnd && r.last >= blockEnd) endState = r.kind;  // a range running on
    const size_t first = std::max(r.first, blockStart);
    const size_t last = std::min(r.last, blockEnd);
    QTextCharFormat format;
    format.setForeground(ColourFromSetting(colours_[r.kind]));
    setFormat(static_cast<int>(first - blockStart), static_cast<int>(last - first + 1), format);
  }
  // A changed open comment or quote at the line's end makes the next lines be coloured again.
  setCurrentBlockState(endState);
}

FormulaEdit::FormulaEdit(QWidget* parent, int controlId, int mode)
    : QPlainTextEdit(parent), controlId_(controlId), highlighter_(new FormulaHighlighter(document())) {
  setObjectName(QStringLiteral("formulaEdit%1").arg(controlId));
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SetEditorFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // Mode 1 gives a read-only editor with the button background, mode 2 a read-only editor with a
  // white background; any other mode leaves it editable.
  if (mode == 1 || mode == 2) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, mode == 1 ? pal.color(QPalette::Button) : QColor(Qt::white));
    setPalette(pal);
    setReadOnly(true);
  }
  connect(this, &QPlainTextEdit::textChanged, this, &FormulaEdit::EnforceLimit);
}

void FormulaEdit::SetEditorFont(const QFont& font) {
  setFont(font);
  document()->setDefaultFont(font);
  // One tab stop every 16 dialog units: four average characters.
  setTabStopDistance(QFontMetricsF(font).averageCharWidth() * 4);
  highlighter_->rehighlight();
}

std::string FormulaEdit::StoredText() const { return ToStoredLineEnds(toPlainText().toStdString()); }

void FormulaEdit::SetStoredText(const std::string& text) {
  setPlainText(QString::fromStdString(FromStoredLineEnds(text)));
}

void FormulaEdit::EnforceLimit() {
  // A limit of 0 or less means no limit.
  if (maxLength_ <= 0) return;
  // Count the stored form (CR LF) so the stored text fits its field.
  const QString text = toPlainText();
  // Example: with a limit of 5, "ab\ncd" counts 5 + 1 = 6. One chop leaves "ab\nc", which counts 5
  // and fits.
  if (text.size() + text.count(QLatin1Char('\n')) <= maxLength_) return;
  QString cut = text;
  while (!cut.isEmpty() && cut.size() + cut.count(QLatin1Char('\n')) > maxLength_) cut.chop(1);
  // setPlainText emits textChanged; the blocker keeps this slot from running again. The cursor
  // returns to its old position or to the end of the cut text, whichever comes first.
  const QSignalBlocker block(this);
  QTextCursor cursor = textCursor();
  const int position = std::min<int>(cursor.position(), static_cast<int>(cut.size()));
  setPlainText(cut);
  cursor = textCursor();
  cursor.setPosition(position);
  setTextCursor(cursor);
}

StrategyCopyHost* FormulaEdit::FindStrategyHost() const {
  // Returns the nearest ancestor that implements StrategyCopyHost, or null if there is none.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = dynamic_cast<StrategyCopyHost*>(w)) return host;
  }
  return nullptr;
}

bool ClipboardHasStrategyCopy() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && data->hasFormat(QString::fromLatin1(kStrategyCopyMimeType));
}

QMenu* FormulaEdit::CreateFormulaMenu(QWidget* parent) {
  // The caller owns the returned menu; contextMenuEvent deletes it after exec.
  auto* menu = new QMenu(parent);
  const bool locked = IsReadOnlyOrDisabled();
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  const bool hasText = clip && clip->hasText();
  auto add = [&](const char* text, int command, bool enabled) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setData(command);
    action->setEnabled(enabled);
  };
  add("Cu&t", 1, !locked);
  add("&Copy", 2, true);
  add("&Paste", 3, !locked && hasText);
  add("&Delete", 4, !locked);
  menu->addSeparator();
  add("Select A&ll", 5, true);
  // The strategy items appear only for editors whose control id offers them and that sit inside a
  // host.
  if (OffersStrategyCopy(controlId_) && FindStrategyHost()) {
    menu->addSeparator();
    add("Copy Complete &Strategy", 10, true);
    add("Pa&ste Complete Strategy", 11, ClipboardHasStrategyCopy() && !locked);
  }
  return menu;
}

void FormulaEdit::RunMenuCommand(int command) {
  switch (command) {
    case 1: cut(); break;
    case 2: copy(); break;
    case 3: paste(); break;
    // textCursor returns a copy, but the copy edits the same document, so the selected text is
    // removed.
    case 4: textCursor().removeSelectedText(); break;
    case 5: selectAll(); break;
    case 10:
      if (StrategyCopyHost* host = FindStrategyHost()) {
        const QByteArray text = QByteArray::fromStdString(BuildStrategyCopyText(host->CollectStrategyCopy()));
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kStrategyCopyMimeType), text);
        // The clipboard takes ownership of the QMimeData.
        QApplication::clipboard()->setMimeData(data);
      }
      break;
    case 11:
      if (StrategyCopyHost* host = FindStrategyHost(); host && ClipboardHasStrategyCopy()) {
        const QByteArray text =
            QApplication::clipboard()->mimeData()->data(QString::fromLatin1(kStrategyCopyMimeType));
        // The host's writable flags for the entry and exit formulas are passed in to prepare the
        // paste.
        host->ApplyStrategyCopy(PreparedStrategyPaste(ParseStrategyCopyText(text.toStdString()),
                                                      host->EntryFormulaWritable(), host->ExitFormulaWritable()));
      }
      break;
    default: break;
  }
}

void FormulaEdit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateFormulaMenu(this);
  // exec returns null when the menu is dismissed, and then no command runs.
  if (QAction* chosen = menu->exec(event->globalPos())) RunMenuCommand(chosen->data().toInt());
  delete menu;
}

namespace {
// Set at start-up, read on the GUI thread only.
FormulaBuilderOpener& BuilderOpener() {
  // A function-local static, built on its first use.
  static FormulaBuilderOpener opener;
  return opener;
}
}  // namespace

FormulaBuilderOpener SetFormulaBuilderOpener(FormulaBuilderOpener opener) {
  // After the swap, opener holds the previous hook, so the caller can restore it.
  std::swap(BuilderOpener(), opener);
  return opener;
}

void OpenFormulaBuilder(QWidget* owner, QWidget* target, FormulaBuilderField field) {
  // With no opener registered, nothing happens.
  if (const FormulaBuilderOpener& open = BuilderOpener()) open(owner, target, field);
}

}  // namespace mv
