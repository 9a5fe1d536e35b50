// The dialogs that manage charts and their values: "Rename Chart", "Chart Notes", "Switch
// Chart", the symbol or sector selection, "Chart Settings", "Chart Value Setup", "Create Chart
// With Calculations" and "Line Study Settings"; the colour button and the two colour choosers
// that every colour setting uses; and the chart-window commands that run them.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charts/ChartManagement.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;

namespace mv {

class ChartWindowWidget;
class FormulaEdit;

// ---- Colours ----

QColor ColourOf(int32_t bgr);
int32_t BgrOf(const QColor& colour);
// The full colour chooser preset to `colour` (the first custom colour; white in the others).
// Returns the chosen colour, or `colour` when the user cancels.
int32_t PickColor(QWidget* owner, int32_t colour);
// The chooser of the 16 basic colours (kBasicColours), solid colours only. Returns the chosen
// colour, or `colour` when the user cancels.
int32_t PickPaletteColor(QWidget* owner, int32_t colour);

// A push button that shows a colour swatch and opens a chooser when clicked.
class ChartColourButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ChartColourButton(int32_t colour = 0, bool palette = false, QWidget* parent = nullptr);
  int32_t Colour() const { return colour_; }
  void SetColour(int32_t colour);
  QSize sizeHint() const override { return QSize(72, 22); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t colour_;
  bool palette_;
};

// "Line Study Settings": a drawn line study's colour.
class LineStudySettingsDialog : public QDialog {
  Q_OBJECT

 public:
  LineStudySettingsDialog(int32_t colour, QWidget* parent = nullptr);
  int32_t Colour() const;
  void SetColour(int32_t colour);

 private:
  ChartColourButton* button_;
};

// ---- Naming dialogs ----

// "Rename Chart": renames the stored chart `current`; on OK NewName() holds the name it has now.
class RenameChartDialog : public QDialog {
  Q_OBJECT

 public:
  RenameChartDialog(const std::string& current, QWidget* parent = nullptr);
  std::string NewName() const { return newName_; }
  void accept() override;

 private:
  std::string current_, newName_;
  QLineEdit* edit_;
};

// "Chart Notes": the notes of a chart window (a stored chart's row gets them too).
class ChartNotesDialog : public QDialog {
  Q_OBJECT

 public:
  ChartNotesDialog(ChartWindow& window, QWidget* parent = nullptr);
  void accept() override;

 private:
  ChartWindow& window_;
  QPlainTextEdit* edit_;
};

// "Switch Chart": picks a stored chart into the window's switchChartName.
class SwitchChartDialog : public QDialog {
  Q_OBJECT

 public:
  SwitchChartDialog(ChartWindow& window, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  void accept() override;

 private:
  ChartWindow& window_;
  QListWidget* list_;
};

// "Alternate Symbol or Sector Selection" (sectors offered) or "Symbol Selection": writes the
// chosen symbol or sector into `target`.
class SymbolSelectionDialog : public QDialog {
  Q_OBJECT

 public:
  SymbolSelectionDialog(QLineEdit* target, bool offerSectors, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  void accept() override;

 private:
  void Fill();
  QLineEdit* target_;
  QRadioButton* symbols_;
  QListWidget* list_;
};

// ---- Chart Settings ----

class ChartSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `priceRange` (the chart's highest close less its lowest) bounds the box sizes accepted.
  explicit ChartSettingsDialog(ChartWindow& window, QWidget* parent = nullptr, double priceRange = 0);
  // What the controls hold now.
  ChartSettingsForm Form() const;
  void accept() override;

 private:
  QGroupBox* BuildDisplayBox();
  QGroupBox* BuildPricesBox();
  QGroupBox* BuildNewChartsBox(const ChartSettings& s, const ChartSettingsForm& form);
  QGroupBox* BuildPanelsBox(const ChartSettings& s);
  QGroupBox* BuildColoursBox();
  ChartColourButton* ColourButton(int32_t ChartSettings::*member, const char* name);
  QCheckBox* Check(const char* text, int32_t ChartSettings::*member, const char* name);
  void StyleChanged();
  void SaveAsDefault();
  // False, after saying why, when the box size would make more boxes than the chart can hold.
  bool BoxSizeAccepted();

  ChartWindow& window_;
  double priceRange_ = 0;
  QComboBox* style_;
  QComboBox* periodicity_;
  QLabel* periodicityLabel_;
  QLabel* firstLabel_;
  QLabel* secondLabel_;
  QLineEdit* firstSize_;
  QLineEdit* secondSize_;
  QComboBox* priceStyle_;
  QComboBox* scaleType_;
  QComboBox* scaleAlignment_;
  QLineEdit* rightSpace_;
  QCheckBox* includeVolume_;
  QCheckBox* includeAverage_;
  std::vector<std::pair<QCheckBox*, int32_t ChartSettings::*>> checks_;
  std::vector<std::pair<ChartColourButton*, int32_t ChartSettings::*>> colours_;
};

// ---- Chart Value Setup ----

class ChartValueSetupDialog : public QDialog {
  Q_OBJECT

 public:
  // `editing` null: a new value.
  ChartValueSetupDialog(const ChartWindow& window, const ChartValue* editing, QWidget* parent = nullptr);
  // The finished value after OK.
  const ChartValue& Value() const { return value_; }
  void accept() override;

 private:
  QWidget* BuildSymbolPage(bool volume);
  QWidget* BuildCalculationPage();
  QWidget* BuildIndicatorPage();
  void KindChanged(int row);
  void ShowValue(const ChartValue& value);
  bool ReadSymbolPage(bool volume, ChartValue& value);
  bool ReadCalculationPage(ChartValue& value);
  bool ReadIndicatorPage(ChartValue& value);

  const ChartWindow& window_;
  ChartValue value_;
  QComboBox* kind_;
  QStackedWidget* pages_;
  struct SymbolPage {
    QRadioButton* current = nullptr;
    QRadioButton* alternate = nullptr;
    QLineEdit* symbol = nullptr;
    QPushButton* browse = nullptr;
    QComboBox* type = nullptr;
    ChartColourButton* colour = nullptr;
    QComboBox* weight = nullptr;
    QWidget* display = nullptr;
  } price_, volume_;
  FormulaEdit* formula_ = nullptr;
  QRadioButton* standardLine_ = nullptr;
  QRadioButton* oscillator_ = nullptr;
  QLabel* lineColourLabel_ = nullptr;
  ChartColourButton* calcColour_ = nullptr;
  ChartColourButton* downColour_ = nullptr;
  ChartColourButton* zeroColour_ = nullptr;
  QWidget* oscillatorColours_ = nullptr;
  QComboBox* calcWeight_ = nullptr;
  QTabWidget* indicatorTabs_ = nullptr;
  FormulaEdit* entry_ = nullptr;
  FormulaEdit* exit_ = nullptr;
  ChartColourButton* entryColour_ = nullptr;
  ChartColourButton* exitColour_ = nullptr;
  QCheckBox* allDates_ = nullptr;
  QCheckBox* tradeDates_ = nullptr;
  QCheckBox* shortSide_ = nullptr;
  QCheckBox* buySell_ = nullptr;
  QComboBox* entryType_ = nullptr;
  QComboBox* exitType_ = nullptr;
  FormulaEdit* entryPrice_ = nullptr;
  FormulaEdit* exitPrice_ = nullptr;
};

// ---- Create Chart With Calculations ----

// What the Results Listing hands over for one result.
struct CalculationChartSource {
  std::string entry, exit, orderText;
  std::string sector, symbol;
  bool isShort = false;
};

class CreateChartWithCalculationsDialog : public QDialog {
  Q_OBJECT

 public:
  CreateChartWithCalculationsDialog(const CalculationChartSource& source, QMdiArea* mdi, QWidget* parent = nullptr);
  QTreeWidget* List() const { return list_; }
  std::vector<CalculationPair> Rows() const;
  // The chart window OK opened, if any.
  QMdiSubWindow* Opened() const { return opened_; }
  void accept() override;

 private:
  void SetAll(int how);  // 0 clear, 1 set, 2 entry only, 3 exit only

  CalculationChartSource source_;
  QMdiArea* mdi_;
  std::vector<CalculationPair> rows_;
  QTreeWidget* list_;
  ChartColourButton* colour1_;
  ChartColourButton* colour2_;
  QRadioButton* tradeDate_;
  QMdiSubWindow* opened_ = nullptr;
};

// ---- Chart window commands ----

// "Chart Settings" on OK: the window's settings replaced, applied to its control and the series
// loaded again. True when OK was pressed.
bool RunChartSettings(ChartWindowWidget* window);
// "Chart Value Setup" for a new value in panel `panel`, or for the value `valueIndex` of that
// panel. True when the chart changed.
bool RunAddChartValue(ChartWindowWidget* window, int32_t panel);
bool RunEditChartValue(ChartWindowWidget* window, int32_t panel, int valueIndex);
// "Chart Notes".
bool RunChartNotes(ChartWindowWidget* window);
// "Switch Chart": the chosen stored chart loaded into the window, its changed flag kept.
bool RunSwitchChart(ChartWindowWidget* window);

}  // namespace mv
