// The formula editor offscreen: colours applied to the document, the context menu's items and
// states, and the whole-strategy copy through the real clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "core/LookupCache.h"
#include "formula/ui/FormulaEdit.h"

namespace mv {
namespace {

class FormulaEditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadPriceNames();
    LoadReservedVariables();
    LoadFunctionNames({});
  }
};

// The foreground colour at position `pos` of the edit's text.
QColor ColourAt(FormulaEdit& edit, int pos) {
  QTextBlock block = edit.document()->findBlock(pos);
  const int offset = pos - block.position();
  for (const QTextLayout::FormatRange& r : block.layout()->formats()) {
    if (offset >= r.start && offset < r.start + r.length) return r.format.foreground().color();
  }
  return {};
}

struct MenuItem {
  QString text;
  bool enabled;
  bool operator==(const MenuItem&) const = default;
};
std::vector<MenuItem> Items(QMenu* menu) {
  std::vector<MenuItem> items;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) items.push_back({a->text(), a->isEnabled()});
  }
  return items;
}

TEST_F(FormulaEditTest, ColoursEachClassFromItsSetting) {
  FormulaColours colours{};
  colours[FORMULA_PLAIN] = 0x000001;
  colours[FORMULA_QUOTED] = 0x000002;
  colours[FORMULA_COMMENT] = 0x0000FF;     // red
  colours[FORMULA_FUNCTION] = 0xFF0000;    // blue
  colours[FORMULA_MACRO] = 0x00FF00;
  colours[FORMULA_PRICE] = 0x008000;
  FormulaEdit edit;
  edit.SetColours(colours);
  // The block comment spans two lines; "high" before "(" on the next line is a function.
  edit.setPlainText("high > ref(high, 1) /* a\nb */ x + $entryprice");
  EXPECT_EQ(QColor(0, 0x80, 0), ColourAt(edit, 0));      // high: price field
  EXPECT_EQ(QColor(0, 0, 0xFF), ColourAt(edit, 7));      // ref
  EXPECT_EQ(QColor(0, 0x80, 0), ColourAt(edit, 11));     // high inside ref()
  EXPECT_EQ(QColor(0xFF, 0, 0), ColourAt(edit, 20));     // "/*"
  EXPECT_EQ(QColor(0xFF, 0, 0), ColourAt(edit, 25));     // "b" on the second line
  EXPECT_EQ(QColor(1, 0, 0), ColourAt(edit, 30));        // x: plain
  EXPECT_EQ(QColor(0, 0xFF, 0), ColourAt(edit, 34));     // $entryprice
  // Closing a quote on the first line changes the colour of the next line too.
  edit.setPlainText("\"a\nclose");
  EXPECT_EQ(QColor(2, 0, 0), ColourAt(edit, 4));
  QTextCursor(edit.document()).insertText("\"");  // at the start: "" then a, then the line
  EXPECT_EQ(QColor(0, 0x80, 0), ColourAt(edit, 5));
}

TEST_F(FormulaEditTest, KeepsCrLfAndItsLimit) {
  FormulaEdit edit;
  edit.SetStoredText("close\r\n// note\r\n");
  EXPECT_EQ("close\n// note\n", edit.toPlainText().toStdString());
  EXPECT_EQ("close\r\n// note\r\n", edit.StoredText());
  edit.SetMaxLength(8);
  edit.setPlainText("open\nclose");  // 11 stored characters
  EXPECT_EQ("open\r\ncl", edit.StoredText());
}

class StrategyDialog : public QWidget, public StrategyCopyHost {
 public:
  StrategyDialog() {
    auto* layout = new QVBoxLayout(this);
    entry = new FormulaEdit(this, 1019);
    other = new FormulaEdit(this, 1193);
    layout->addWidget(entry);
    layout->addWidget(other);
  }
  StrategyCopy CollectStrategyCopy() override {
    StrategyCopy c = fields;
    c.entryFormula = entry->StoredText();
    return c;
  }
  void ApplyStrategyCopy(const StrategyCopy& copy) override {
    fields = copy;
    entry->SetStoredText(copy.entryFormula);
  }
  bool EntryFormulaWritable() const override { return !entry->IsReadOnlyOrDisabled(); }
  bool ExitFormulaWritable() const override { return true; }
  FormulaEdit* entry;
  FormulaEdit* other;
  StrategyCopy fields;
};

TEST_F(FormulaEditTest, ContextMenuAndStrategyCopy) {
  QApplication::clipboard()->setText("plain text");
  StrategyDialog source;
  source.entry->SetStoredText("close > open\r\n// up");
  source.fields.rankFormula = "rsi(14)";
  source.fields.exitRule = 1;
  std::unique_ptr<QMenu> menu(source.entry->CreateFormulaMenu(nullptr));
  EXPECT_EQ((std::vector<MenuItem>{{"Cu&t", true}, {"&Copy", true}, {"&Paste", true}, {"&Delete", true},
                                   {"Select A&ll", true}, {"Copy Complete &Strategy", true},
                                   {"Pa&ste Complete Strategy", false}}),
            Items(menu.get()));
  // An edit that is not a strategy formula has no strategy items.
  menu.reset(source.other->CreateFormulaMenu(nullptr));
  EXPECT_EQ(5u, Items(menu.get()).size());

  source.entry->RunMenuCommand(10);
  ASSERT_TRUE(ClipboardHasStrategyCopy());
  EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasText());

  StrategyDialog target;
  menu.reset(target.entry->CreateFormulaMenu(nullptr));
  EXPECT_TRUE(Items(menu.get()).back().enabled);
  target.entry->RunMenuCommand(11);
  EXPECT_EQ("close > open\r\n// up", target.entry->StoredText());
  EXPECT_EQ("rsi(14)", target.fields.rankFormula);
  EXPECT_EQ(1, target.fields.exitRule);

  // A read-only entry edit: cut, paste, delete and the strategy paste are grey, and a paste
  // forced through empties it.
  StrategyDialog locked;
  locked.entry->setReadOnly(true);
  locked.entry->SetStoredText("old");
  menu.reset(locked.entry->CreateFormulaMenu(nullptr));
  EXPECT_EQ((std::vector<MenuItem>{{"Cu&t", false}, {"&Copy", true}, {"&Paste", false}, {"&Delete", false},
                                   {"Select A&ll", true}, {"Copy Complete &Strategy", true},
                                   {"Pa&ste Complete Strategy", false}}),
            Items(menu.get()));
  locked.entry->RunMenuCommand(11);
  EXPECT_EQ("", locked.entry->StoredText());
  EXPECT_EQ("rsi(14)", locked.fields.rankFormula);
}

}  // namespace
}  // namespace mv
