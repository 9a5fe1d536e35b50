// The Multi-System Listing with its "Multi-System Setups" and "System Setups" dialogs over a real
// data folder: creating a setup with two members through the buttons, the member dialog's
// choices and refusals, Cancel after deleting a member, deleting a setup, a setup that is gone.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cstring>

#include "ListingHelpers.h"
#include "MultiSystemFixture.h"
#include "core/AppState.h"
#include "core/DpiScale.h"
#include "setups/ui/MultiSystemDialogs.h"
#include "support/QtModalDriver.h"

namespace mv {
namespace {

class MultiSystemDialogsTest : public test::MultiSystemFixture {
 protected:
  void SetUp() override {
    MultiSystemFixture::SetUp();
    AddStrategy("Breakout", 1);
    AddStrategy("alpha", 2);
    AddStrategy("Hidden Edge", 3, 1);
    AddStrategy("TM: Managed", 4);
  }
  static QStringList ComboRows(const QComboBox* combo) {
    QStringList rows;
    for (int i = 0; i < combo->count(); ++i) rows << combo->itemText(i);
    return rows;
  }
  // Arms the System Setups dialog that opens next: fills it and presses OK (cancelled when it
  // refuses), after `look` has seen it as it opened.
  static void FillMember(const QString& priority, int ls, const QString& strategy, const QString& sector,
                         std::function<void(SystemSetupDialog*)> look = {}) {
    test::WhenModalShown([=](QWidget* widget) {
      auto* member = qobject_cast<SystemSetupDialog*>(widget);
      if (!member) return;
      if (look) look(member);
      member->priority->setText(priority);
      member->longShort->setCurrentIndex(ls);
      member->strategy->setCurrentIndex(member->strategy->findText(strategy));
      member->sector->setCurrentIndex(member->sector->findText(sector));
      member->accept();
      if (member->isVisible()) member->reject();
    });
  }
  std::vector<MultiSystemMember> Members() {
    std::vector<MultiSystemMember> rows;
    MultiSystemMember m{};
    std::string error;
    for (int rc = cbselectfirstupdate(nullptr, &SystemDb, &m, &error); rc == 0;
         rc = cbselectnextupdate(nullptr, &SystemDb, &m, &error)) {
      rows.push_back(m);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    return rows;
  }
};

TEST_F(MultiSystemDialogsTest, CreatesASetupWithTwoMembers) {
  MultiSystemListingDialog listing(nullptr);
  listing.show();
  EXPECT_EQ(listing.windowTitle(), "Multi-System Listing");
  EXPECT_EQ(listing.objectName(), "multi-systems");
  EXPECT_EQ(listing.list->count(), 0);

  QStringList strategies, sectors, rows;
  bool lockShown = true;
  QString firstPriority, firstLongShort;
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<MultiSystemSetupDialog*>(widget);
    if (!setup) return;
    setup->name->setText("Blend");
    setup->maxpos->setText("2");
    FillMember("20", 0, "Breakout", "[All Securities]", [&](SystemSetupDialog* member) {
      strategies = ComboRows(member->strategy);
      sectors = ComboRows(member->sector);
      lockShown = member->oneClickOptions->isVisibleTo(member);
      firstPriority = member->priority->text();
      firstLongShort = member->longShort->currentText();
    });
    setup->AddMember();
    // A priority out of range keeps the member dialog open; it is then cancelled.
    FillMember("0", 0, "alpha", "Tech");
    setup->AddMember();
    FillMember("5", 1, "alpha", "Tech");
    setup->AddMember();
    rows = test::ListRows(setup->members);
    setup->accept();
  });
  test::ClickButton(listing, "addButton");

  EXPECT_EQ(strategies, (QStringList{"alpha", "Breakout"}));
  EXPECT_EQ(sectors, (QStringList{"[All Securities]", "Tech"}));
  EXPECT_FALSE(lockShown);
  EXPECT_EQ(firstPriority, "5");
  EXPECT_EQ(firstLongShort, "Long");
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "The Priority must be between 1 and 999.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Invalid Priority");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].startsWith("0000000005alpha"));
  EXPECT_TRUE(rows[1].startsWith("0000000020Breakout"));

  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Blend"}));
  EXPECT_EQ(listing.list->currentRow(), 0);
  EXPECT_EQ(listing.list->item(0)->data(Qt::UserRole).toInt(), 1);
  const std::vector<MultiSystemMember> stored = Members();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].ident, 1);
  EXPECT_EQ(stored[0].str_ident, 2);
  EXPECT_EQ(stored[0].pgp_ident, 7);
  EXPECT_EQ(stored[0].ls, 1);
  EXPECT_EQ(stored[1].str_ident, 1);
  EXPECT_EQ(stored[1].pgp_ident, 0);
  EXPECT_EQ(stored[1].priority, 20);

  // Update opens the stored setup with its name fixed; deleting a member and cancelling keeps it.
  bool nameEnabled = true;
  int shownMembers = 0;
  listing.list->setCurrentRow(0);
  boxes.Answer(IDYES);
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<MultiSystemSetupDialog*>(widget);
    if (!setup) return;
    nameEnabled = setup->name->isEnabled();
    shownMembers = setup->members->count();
    setup->members->setCurrentRow(0);
    setup->DeleteMember();
    setup->reject();
  });
  test::ClickButton(listing, "updateButton");
  EXPECT_FALSE(nameEnabled);
  EXPECT_EQ(shownMembers, 2);
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Delete");
  EXPECT_EQ(Members().size(), 2u);

  // Copy opens the setup with its name free to change; the same name is refused and the dialog
  // stays open, another one stores a second setup beside the first.
  bool copyNameEnabled = false, stayedOpen = false;
  test::WhenModalShown([&](QWidget* widget) {
    auto* setup = qobject_cast<MultiSystemSetupDialog*>(widget);
    if (!setup) return;
    copyNameEnabled = setup->name->isEnabled();
    setup->accept();
    stayedOpen = setup->isVisible();
    setup->name->setText("Blend Copy");
    setup->accept();
  });
  test::ClickButton(listing, "copyButton");
  EXPECT_TRUE(copyNameEnabled);
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(boxes.Boxes().back().title, "Name in Use");
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Blend", "Blend Copy"}));
  EXPECT_EQ(listing.list->currentRow(), 1);
  EXPECT_EQ(listing.list->item(1)->data(Qt::UserRole).toInt(), 2);
  EXPECT_EQ(Members().size(), 4u);

  // Delete asks first and then takes the setup and its members.
  listing.list->setCurrentRow(0);
  boxes.Answer(IDYES);
  test::ClickButton(listing, "deleteButton");
  EXPECT_EQ(boxes.Boxes().back().title, "Confirm Results Delete");
  EXPECT_EQ(test::ListRows(listing.list), (QStringList{"Blend Copy"}));
  EXPECT_EQ(listing.list->currentRow(), 0);
  const std::vector<MultiSystemMember> left = Members();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].ident, 2);
}

TEST_F(MultiSystemDialogsTest, MemberDialogOfAOneClickSetup) {
  // A member on a hidden strategy: it joins the choices; the lock is offered for "OC: " setups.
  MultiSystemMemberItem item;
  item.member.priority = 7;
  item.member.str_ident = 3;
  item.member.pgp_ident = 7;
  item.member.ls = 1;
  item.member.locked = 1;
  SystemSetupDialog dialog(nullptr, &item, "OC: Hunt");
  EXPECT_EQ(dialog.windowTitle(), "System Setups");
  EXPECT_TRUE(dialog.oneClickOptions->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.locked->isChecked());
  EXPECT_EQ(dialog.priority->text(), "7");
  EXPECT_EQ(dialog.longShort->currentText(), "Short");
  EXPECT_EQ(dialog.strategy->currentText(), "Hidden Edge");
  EXPECT_EQ(dialog.sector->currentText(), "Tech");

  // Strategy and sector gone: both messages when it runs, and no selection.
  item.member.str_ident = 99;
  item.member.pgp_ident = 98;
  SystemSetupDialog gone(nullptr, &item, "Blend");
  EXPECT_FALSE(gone.oneClickOptions->isVisibleTo(&gone));
  EXPECT_EQ(gone.strategy->currentIndex(), -1);
  EXPECT_EQ(gone.sector->currentIndex(), -1);
  test::WhenModalShown([](QWidget* widget) {
    if (auto* d = qobject_cast<SystemSetupDialog*>(widget)) d->reject();
  });
  gone.exec();
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].title, "Strategy Not Found");
  EXPECT_EQ(boxes.Boxes()[1].title, "Sector Not Found");
}

TEST_F(MultiSystemDialogsTest, ASetupThatIsGoneEndsTheDialog) {
  MultiSystemSetupDialog dialog(nullptr, 42);
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Unable to locate the specified Multi-System Setups.");
  EXPECT_EQ(boxes.Boxes()[0].title, "Setups Not Found");
  // Without a selection the listing's buttons say so.
  MultiSystemListingDialog listing(nullptr);
  for (const char* button : {"updateButton", "copyButton", "deleteButton"})
    test::ClickButton(listing, button);
  ASSERT_EQ(boxes.Count(), 4u);
  EXPECT_EQ(boxes.Boxes().back().title, "No Items");
}

TEST_F(MultiSystemDialogsTest, MemberRowsAreDrawnAtTheirColumns) {
  MultiSystemMemberDelegate delegate;
  QListWidget list;
  list.setItemDelegate(&delegate);
  list.addItem("row");
  QStyleOptionViewItem option;
  option.initFrom(&list);
  EXPECT_EQ(delegate.sizeHint(option, list.model()->index(0, 0)).height(),
            ScaleLength(15, ScreenDpiY.load()));
  EXPECT_EQ(MultiSystemMemberDelegate::ColumnX(0), ScaleForDpiX(22, 3));
  EXPECT_EQ(MultiSystemMemberDelegate::ColumnX(4), ScaleForDpiX(548, 16));
  EXPECT_LT(MultiSystemMemberDelegate::ColumnX(2), MultiSystemMemberDelegate::ColumnX(3));
  list.setItemDelegate(nullptr);
}

}  // namespace
}  // namespace mv
