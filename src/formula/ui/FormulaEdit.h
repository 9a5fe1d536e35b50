// The formula editor: a plain-text edit that colours formulas as the user types, keeps CR LF in
// the texts it hands out, and offers the formula context menu with the whole-strategy copy.
#pragma once

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <functional>
#include <string>
#include <vector>

#include "formula/FormulaEditorText.h"

class QMenu;

namespace mv {

// Colours a document by the formula scan. The whole text is scanned once per change; each
// block takes the ranges that fall into it.
class FormulaHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit FormulaHighlighter(QTextDocument* document);
  void SetColours(const FormulaColours& colours);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  const std::vector<FormulaTextRange>& Ranges();
  FormulaColours colours_{};
  std::vector<FormulaTextRange> ranges_;
  int scannedRevision_ = -1;
  QString scannedText_;
};

// A dialog that holds a whole strategy setup (the Strategy Setup and Trading Rule windows)
// implements this so that its formula edits can copy and paste the complete strategy.
class StrategyCopyHost {
 public:
  virtual ~StrategyCopyHost() = default;
  virtual StrategyCopy CollectStrategyCopy() = 0;
  // Called with the pasted fields, the formulas already emptied for read-only edits.
  virtual void ApplyStrategyCopy(const StrategyCopy& copy) = 0;
  virtual bool EntryFormulaWritable() const = 0;
  virtual bool ExitFormulaWritable() const = 0;
};

class FormulaEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  // mode 0 editable, 1 read-only on the button-face colour, 2 read-only on white. `controlId`
  // is the edit's number in its dialog (it decides the strategy copy items).
  explicit FormulaEdit(QWidget* parent = nullptr, int controlId = 0, int mode = 0);

  int ControlId() const { return controlId_; }
  // The text with CR LF line ends, as stored.
  std::string StoredText() const;
  // Sets a stored text (CR LF or LF) and colours it.
  void SetStoredText(const std::string& text);
  // Limits the text to `limit` characters (0: none).
  void SetMaxLength(int limit) { maxLength_ = limit; }
  void SetEditorFont(const QFont& font);
  void SetColours(const FormulaColours& colours) { highlighter_->SetColours(colours); }
  bool IsReadOnlyOrDisabled() const { return isReadOnly() || !isEnabled(); }

  // The context menu for this edit (the caller owns it). Item data: the command number.
  QMenu* CreateFormulaMenu(QWidget* parent);
  // Carries out a context menu command (1 cut, 2 copy, 3 paste, 4 delete, 5 select all,
  // 10 copy complete strategy, 11 paste complete strategy).
  void RunMenuCommand(int command);
  // The nearest ancestor that holds a whole strategy, or null.
  StrategyCopyHost* FindStrategyHost() const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void EnforceLimit();
  int controlId_;
  int maxLength_ = 0;
  FormulaHighlighter* highlighter_;
};

// True when the clipboard holds a strategy copy.
bool ClipboardHasStrategyCopy();

// The Calculation Builder for the formula fields of this library's windows: the Test Values
// formula and a custom formula's script. The setup windows' library, which holds the builder,
// installs the opener; without one "&Builder" does nothing.
enum class FormulaBuilderField { TestValuesFormula, CustomFormulaScript };
using FormulaBuilderOpener = std::function<void(QWidget* owner, QWidget* target, FormulaBuilderField field)>;
FormulaBuilderOpener SetFormulaBuilderOpener(FormulaBuilderOpener opener);
void OpenFormulaBuilder(QWidget* owner, QWidget* target, FormulaBuilderField field);

}  // namespace mv
