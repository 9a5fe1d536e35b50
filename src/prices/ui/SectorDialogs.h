// The sector dialogs: Sectors Listing, Sectors Setup (a model/view list of every security with
// its member mark), Rename Sector and Expand Symbols. The checks and table work are those of
// prices/SectorSetup.h; these windows only show them.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "prices/SectorSetup.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableView;
class QTreeWidget;

namespace mv {

// The Sectors Setup's list: the visible (filtered, sorted) rows over the copies of all securities.
class SectorSetupModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SectorSetupModel(std::vector<SectorSetupRow> rows, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void SetView(int filter, bool byName);
  void SetMember(int visibleRow, bool member);
  bool IsMember(int visibleRow) const;
  std::vector<SectorSetupRow>& Rows() { return rows_; }
  const std::vector<size_t>& Visible() const { return visible_; }

 private:
  std::vector<SectorSetupRow> rows_;
  std::vector<size_t> visible_;
};

class SectorSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // sectorIdent -1 for a new sector.
  SectorSetupDialog(QWidget* parent, int32_t sectorIdent);
  ~SectorSetupDialog() override;

  QLineEdit* nameEdit = nullptr;
  QCheckBox* excludeBox = nullptr;
  QComboBox* filterCombo = nullptr;
  QComboBox* sortCombo = nullptr;
  QLineEdit* symbolSearch = nullptr;
  QLineEdit* nameSearch = nullptr;
  QTableView* view = nullptr;
  SectorSetupModel* model = nullptr;
  // The row written by OK.
  SectorRecord saved{};

  void ToggleRow(int visibleRow);
  void MarkSelected(bool member);
  void Go(bool byName);
  void accept() override;

 private:
  int32_t ident_;
  bool changed_ = false;
};

class SectorListDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SectorListDialog(QWidget* parent);
  QTreeWidget* list = nullptr;

  void Reload();
  void Add();
  void Update();
  void Delete();
  void Rename();
  void Expand();

 private:
  std::vector<SectorRecord> Selected() const;
  std::vector<SectorRecord> sectors_;
};

class SectorNameDialog : public QDialog {
  Q_OBJECT
 public:
  SectorNameDialog(QWidget* parent, const SectorRecord& sector);
  QLineEdit* newName = nullptr;
  void accept() override;

 private:
  SectorRecord sector_;
};

class SectorPrefixDialog : public QDialog {
  Q_OBJECT
 public:
  SectorPrefixDialog(QWidget* parent, const SectorRecord& sector);
  QLineEdit* prefix = nullptr;
  QCheckBox* clearBox = nullptr;
  void accept() override;

 private:
  SectorRecord sector_;
};

}  // namespace mv
