// "OneClick Setup": one OneClick search in nine tabs (General, Alternate Data, Results, Sectors,
// Strategy Performance, Multi-System Performance, Optimization, Dynamic Strategies, Curve-Fit
// Protection), with the painters of its owner-drawn lists. The checks, the storing and the
// estimates live in oneclick/OneClickForm.h; this window shows them. Object name
// "oneclick-setup".
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <memory>

#include "oneclick/OneClickForm.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace mv {

class DateEdit;
class EvalFieldsPage;

// Item roles of the painted lists.
constexpr int kOnOffRole = Qt::UserRole;           // Curve-Fit Protection: 1 On, 0 Off
constexpr int kSymbolCountRole = Qt::UserRole;     // sectors: the sector's symbol count
constexpr int kSectorCheckedRole = Qt::UserRole + 1;
constexpr int kRejectCountRole = Qt::UserRole;     // evaluation fields: the reject count

// The Curve-Fit Protection rows: the name, then "On" in green or "Off" in red (in the highlight
// text colour while selected).
class OnOffItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The sector check rows: a check box, the name and the symbol count right-aligned ("N/A" for
// "[All Securities]"). While `anySectors` is checked every row is grey on the button face.
class SectorCheckItemDelegate : public QStyledItemDelegate {
 public:
  SectorCheckItemDelegate(QObject* parent, const QRadioButton* anySectors)
      : QStyledItemDelegate(parent), anySectors_(anySectors) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const QRadioButton* anySectors_;
};

// The evaluation field rows: the name and the reject count right-aligned.
class EvalFieldItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class OneClickSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // setup: null adds a new setup with the defaults; a record with isTemplate 0 is the stored
  // setup to update (its name cannot change); with isTemplate 1 a new setup is made from its
  // values (Copy), in walk-forward mode when the record carries a walk-forward request.
  OneClickSetupDialog(QWidget* parent, const OneClickSetup* setup);
  ~OneClickSetupDialog() override;

  // The setup as stored by OK.
  const OneClickSetup& Stored() const { return *stored_; }
  // What the pages hold now.
  OneClickForm Form() const;

  QLineEdit* name = nullptr;  // 1017
  QTabWidget* tabs = nullptr;
  // General
  DateEdit* start = nullptr;  // 1200
  DateEdit* end = nullptr;    // 1217
  QComboBox* autoSearch = nullptr;  // 1188
  QRadioButton* sides[3] = {};      // 1414, 1415, 1638
  QComboBox* portSize = nullptr;    // 1655
  QComboBox* portSizeMulti = nullptr;  // 1656
  QCheckBox* createMulti = nullptr;    // 1643 (hidden)
  QCheckBox* symbolReuse = nullptr;    // 1249
  QSpinBox* maxStrategies = nullptr;   // 1644
  QSpinBox* maxPositions = nullptr;    // 1645
  QCheckBox* useFirst = nullptr;       // 1040
  QCheckBox* useLast = nullptr;        // 1041
  QLineEdit* benchmark = nullptr;      // 1195
  QPushButton* lookup = nullptr;       // 1779
  QPushButton* clearResults = nullptr; // 1670
  // Alternate Data
  struct AlternateRow {
    QCheckBox* use = nullptr;
    DateEdit* start = nullptr;
    DateEdit* end = nullptr;
    QComboBox* sector = nullptr;
  };
  AlternateRow alternate[10];
  // Results
  QCheckBox* keepAll = nullptr;       // 1659
  QCheckBox* archive = nullptr;       // 1660
  QCheckBox* refresh = nullptr;       // 1421
  QCheckBox* runAnalysis = nullptr;   // 1251
  QCheckBox* sendEmail = nullptr;     // 1661
  QLineEdit* address = nullptr;       // 1118
  QCheckBox* useTermination = nullptr;  // 1839
  QLineEdit* terminationHours = nullptr;  // 1508
  QCheckBox* terminationAnalysis = nullptr;  // 1249
  // Sectors
  QRadioButton* anySectors = nullptr;       // 1646
  QRadioButton* selectedSectors = nullptr;  // 1647
  QListWidget* sectors = nullptr;           // 1612
  QPushButton* sectorButtons[4] = {};       // Check 1160, Uncheck 1161, Check All 1264, Uncheck All 1265
  // Performance pages
  EvalFieldsPage* strategyPage = nullptr;      // 400
  EvalFieldsPage* multiSystemPage = nullptr;   // 401
  QListWidget* strategyFields = nullptr;     // 1014 of page 400
  QListWidget* multiSystemFields = nullptr;  // 1014 of page 401
  // Optimization
  QCheckBox* optimize = nullptr;         // 1249
  QCheckBox* rejectedToo = nullptr;      // 1250
  QCheckBox* acceptedFirst = nullptr;    // 1672
  QLineEdit* optimizeEvery = nullptr;    // 1668
  QCheckBox* parameterOpt = nullptr;     // 1662
  QLineEdit* parameterCount = nullptr;   // 1663
  QLineEdit* parameterRuns = nullptr;    // 1664
  QCheckBox* ruleOpt = nullptr;          // 1665
  QComboBox* ruleAutoSearch = nullptr;   // 1669
  QLineEdit* ruleCount = nullptr;        // 1666
  QLineEdit* ruleRuns = nullptr;         // 1667
  // Dynamic Strategies
  QCheckBox* useDynamic = nullptr;       // 1687
  QRadioButton* frequency[5] = {};       // 1674 Daily, 1675, 1676, 1677, 1252 Custom
  QLineEdit* frequencyDays = nullptr;    // 1683
  QLineEdit* initial[3] = {};            // 1682, 1689, 1691
  QLineEdit* normal[3] = {};             // 1680, 1681, 1690
  QRadioButton* keepPrior = nullptr;     // 1679
  QRadioButton* deletePrior = nullptr;   // 1678
  QRadioButton* cumulative = nullptr;    // 1684
  QRadioButton* rolling = nullptr;       // 1685
  QLineEdit* rollingDays = nullptr;      // 1686
  QLineEdit* leadUpExcluded = nullptr;   // 1688
  QCheckBox* exitPrior = nullptr;        // 1249
  QCheckBox* adjustAlternate = nullptr;  // 1250
  QCheckBox* protectAlternate = nullptr; // 1251
  QLabel* possible = nullptr;            // 1911
  QLineEdit* secondsPerCombination = nullptr;  // 1912
  QLabel* statistics[7] = {};            // 1913, 1914, 1915, 1919, 1916, 1917, 1918
  // Curve-Fit Protection
  QListWidget* curveFit = nullptr;       // 1860

 public slots:
  void accept() override;

 private:
  QWidget* GeneralPage();
  QWidget* AlternatePage();
  QWidget* ResultsPage();
  QWidget* SectorsPage();
  QWidget* OptimizationPage();
  QWidget* DynamicPage();
  QGroupBox* DynamicFrequencyBox(QWidget* page);
  QGroupBox* DynamicTimesBox(QWidget* page);
  QGroupBox* DynamicPeriodsBox(QWidget* page);
  QGroupBox* DynamicStatisticsBox(QWidget* page);
  QWidget* CurveFitPage();
  void Fill(const OneClickForm& form);
  void EnableResults();
  void EnableSectors();
  void EnableOptimization();
  void EnableDynamic();
  void SectorsChanged();
  void RecountCombinations();
  void RecomputeStatistics();
  void RefreshCurveFit();
  void ClearResults();
  void EnterWalkForwardMode();
  OneClickLimits Limits() const;

  std::unique_ptr<OneClickSetup> stored_;
  std::unique_ptr<OneClickSetup> editing_;  // the stored setup being edited, else null
  std::vector<AutoSearchChoice> autoSearches_;
  std::vector<OneClickField> strategyRows_;
  std::vector<OneClickField> multiSystemRows_;
  int64_t securityCount_ = 0;
  const WalkForwardRequest* walkForward_ = nullptr;
};

}  // namespace mv
