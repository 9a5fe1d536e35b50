// The Multi-System Listing (Add, Update, Copy and Delete), the "Multi-System Setups" dialog that
// edits one setup and its member list, and the "System Setups" dialog that edits one member. The
// checks and table work are those of setups/MultiSystems.h; these windows only show them.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>

#include "setups/MultiSystems.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mv {

class MultiSystemListingDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MultiSystemListingDialog(QWidget* parent);

  QListWidget* list = nullptr;

  // Opens the setup dialog: 0 adds, the selected row's ident updates, its negation copies.
  void Add();
  void Update();
  void Copy();
  void Delete();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QGroupBox* iconBox_ = nullptr;
  // Runs the setup dialog with the parameter; a new setup joins the list, selected.
  void OpenSetup(int32_t parameter);
  // The selected row's ident, or 0 after the "No Items" box.
  int32_t SelectedIdent();
};

// Draws a member row: the priority right-aligned, "Long" or "Short", "Yes" when locked, the
// strategy and the sector, each at its column. The item's roles are those of MemberRole.
class MultiSystemMemberDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The left edges (priority: right edge) of the five columns in pixels.
  static int ColumnX(int column);
};

class MultiSystemSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `parameter` as LoadMultiSystemForm takes it. A setup that cannot be read shows its message
  // from exec(), which then ends at once.
  MultiSystemSetupDialog(QWidget* parent, int32_t parameter);

  QLineEdit* name = nullptr;
  QCheckBox* symreuse = nullptr;
  QLineEdit* maxpos = nullptr;
  QListWidget* members = nullptr;
  // The stored setup after OK: its name and ident.
  MultiSystemRow stored;

  int exec() override;
  void accept() override;
  // The member buttons.
  void AddMember();
  void UpdateMember();
  void DeleteMember();
  const MultiSystemForm& Form() const { return form_; }

 private:
  MultiSystemForm form_;
  int32_t updateIdent_ = 0;
  DialogCheck opening_;
  // Rebuilds the list from the form and selects the row.
  void Refill(int select);
};

class SystemSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // `member` is the member to change, or null to add one; `setupName` the name the parent shows.
  SystemSetupDialog(QWidget* parent, const MultiSystemMemberItem* member, const std::string& setupName);

  QLineEdit* priority = nullptr;
  QComboBox* longShort = nullptr;
  QComboBox* strategy = nullptr;
  QComboBox* sector = nullptr;
  QGroupBox* oneClickOptions = nullptr;
  QCheckBox* locked = nullptr;
  // The member after OK.
  MultiSystemMemberItem result;

  int exec() override;
  void accept() override;

 private:
  SystemSetupChoices choices_;
  // Refusals of opening a member, shown once the dialog runs.
  std::vector<DialogCheck> openingChecks_;
};

}  // namespace mv
