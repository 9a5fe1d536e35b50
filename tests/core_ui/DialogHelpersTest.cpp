/*
 * Exercises the shared dialog helpers on real Qt widgets rather than on mocks, checking each
 * result through the helper's return value or through the widget's own state afterwards. The file
 * choosers are run for real: test::WhenModalShown receives the modal dialog once it is up, reads
 * its name line and accepts or rejects it, and the helper's effect on its output string or line
 * edit is checked after it returns. Two tests change process-wide settings, DayFirstDates and the
 * program folder, and set them back before they end so that later tests see the usual values.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QTabWidget>
#include <QTableWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/ui/DateEdit.h"
#include "core/ui/DialogHelpers.h"
#include "support/QtModalDriver.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

TEST(DialogHelpers, ClampedListSelection) {
  QListWidget list;
  ListSelectClamped(&list, 0);  // empty: nothing happens
  EXPECT_EQ(list.currentRow(), -1);
  list.addItems({"a", "b", "c"});
  // Row 10 of a three-row list is clamped to the last row, index 2.
  ListSelectClamped(&list, 10);
  EXPECT_EQ(list.currentRow(), 2);
  list.setSelectionMode(QAbstractItemView::MultiSelection);
  // In MultiSelection mode each call adds to the selection, so row 0 and row 7, clamped to 2, are
  // both selected afterwards.
  ListMultiSelectClamped(&list, 0);
  ListMultiSelectClamped(&list, 7);
  EXPECT_TRUE(list.item(0)->isSelected());
  EXPECT_TRUE(list.item(2)->isSelected());
}

TEST(DialogHelpers, ComboByDataFallsBackToTheFirstEntry) {
  QComboBox combo;
  EXPECT_EQ(GetComboText(&combo), "");
  combo.addItem("ten", 10);
  combo.addItem("twenty", 20);
  SelectComboByData(&combo, 20);
  EXPECT_EQ(GetComboText(&combo), "twenty");
  // The data 99 matches no entry, and the helper selects the first entry, "ten", rather than
  // leaving "twenty" current.
  SelectComboByData(&combo, 99);
  EXPECT_EQ(GetComboText(&combo), "ten");
}

TEST(DialogHelpers, SectorComboKeepsTheFirstFileWhenTheNameIsAbsent) {
  test::TestDataFolder data;
  std::filesystem::create_directories(data.Path() + "Sectors");
  // Tech.txt is written first, yet the fallback below is Banks.txt, so the combo's first entry
  // does not follow the order in which the files were made.
  for (const char* name : {"Tech.txt", "Banks.txt"}) std::ofstream(data.Path() + "Sectors/" + name) << "x";
  QComboBox combo;
  FillSectorListCombo(&combo, "Tech.txt");
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(GetComboText(&combo), "Tech.txt");
  FillSectorListCombo(&combo, "Energy.txt");
  // Calling the fill again clears the combo first, which is why the count stays at 2 and does not
  // become 4.
  EXPECT_EQ(combo.count(), 2);  // filled again, not added to
  EXPECT_EQ(GetComboText(&combo), "Banks.txt");

  std::filesystem::create_directories(data.Path() + "Symbols/US/Stock");
  std::filesystem::create_directories(data.Path() + "Symbols/US/Index/SP500");
  std::ofstream(data.Path() + "Symbols/US/Stock/nyse.csv") << "x";
  std::ofstream(data.Path() + "Symbols/US/Index/SP500/members.csv") << "x";
  // The fourth argument picks the folder: 0 lists Symbols/US/Stock, giving nyse.csv, and 1 lists
  // the index folder named SP500 under Symbols/US/Index, giving members.csv.
  FillSymbolListCombo(&combo, "SP500", "US", 0, "");
  EXPECT_EQ(GetComboText(&combo), "nyse.csv");
  FillSymbolListCombo(&combo, "SP500", "US", 1, "");
  EXPECT_EQ(GetComboText(&combo), "members.csv");
}

TEST(DialogHelpers, CentresAWindowOnItsReference) {
  QWidget reference;
  reference.setGeometry(100, 100, 600, 400);
  QWidget child(&reference);
  child.resize(200, 100);
  QWidget inner(&reference);
  inner.setGeometry(0, 0, 600, 400);
  // Inner covers the reference's whole 600 x 400 area, so the 200 x 100 child is placed at ((600 -
  // 200) / 2, (400 - 100) / 2) = (200, 150) in the parent's coordinates.
  CenterWindow(&inner, &child);
  EXPECT_EQ(child.pos(), QPoint(200, 150));
}

TEST(DialogHelpers, CrossThreadCallReturnsItsResultOrTheDefaultAfterTheLimit) {
  QObject target;
  // The third argument is the result returned when the call cannot run in time.
  EXPECT_EQ(SendMessageWithTimeout(&target, [] { return 7; }, -1), 7);  // same thread: direct

  // From another thread the callable has to be run by the GUI thread, which runs it only while
  // this thread processes events; it returns 42 only when it runs on qApp's thread, so 42 shows
  // the call was moved there.
  std::future<int> answered = std::async(std::launch::async, [&target] {
    return SendMessageWithTimeout(&target, [] { return QThread::currentThread() == qApp->thread() ? 42 : 0; }, -1);
  });
  ASSERT_TRUE(test::ProcessEventsUntil(
      [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answered.get(), 42);

  // The GUI thread is busy: the worker gets the default after its limit, and the late call
  // still runs safely afterwards.
  std::atomic<bool> ran{false};
  // The GUI thread waits in late.get() without processing events, so the queued call cannot run
  // within the limit of 50 and the worker gets the default -1.
  std::future<int> late = std::async(std::launch::async, [&] {
    return SendMessageWithTimeout(&target, [&ran] { ran = true; return 5; }, -1, 50);
  });
  EXPECT_EQ(late.get(), -1);
  // The queued call stays pending after the worker has given up and runs once events are
  // processed; ran must still be alive then, so the test waits for it before returning.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return ran.load(); }));
}

TEST(DialogHelpers, ClosesTheDetailAnalysisWindowsOfOneListing) {
  QMdiArea area;
  auto open = [&area](const char* cls, const QString& title) {
    auto* w = new QWidget;
    SetWindowClass(w, cls);
    QMdiSubWindow* sub = area.addSubWindow(w);
    sub->setWindowTitle(title);
    sub->show();
    return sub;
  };
  open("Morvelandium_L2", "Detailed Analysis Listing: 4 Long");
  open("Morvelandium_L2", "Detailed Analysis Listing: 4 Short");
  open("Morvelandium_L2", "Detailed Analysis Listing: 4 Multi-System");
  open("Morvelandium_L2", "Detailed Analysis Listing: 5 Long");
  open("Morvelandium_Listing", "Detailed Analysis Listing: 4 Long");
  // Only the two Morvelandium_L2 windows titled for listing 4 Long and 4 Multi-System are closed;
  // the Short window, listing 5 and the window of the other class with the same title are kept.
  EXPECT_EQ(CloseDetailAnalysisWindows(&area, 4, 1, 0), 0);
  QStringList left;
  // Each remaining window is listed as class|title and sorted so the check does not depend on the
  // order subWindowList returns.
  for (QMdiSubWindow* sub : area.subWindowList()) left << WindowClassOf(sub) + "|" + sub->windowTitle();
  left.sort();
  EXPECT_EQ(left, (QStringList{"Morvelandium_L2|Detailed Analysis Listing: 4 Short",
                               "Morvelandium_L2|Detailed Analysis Listing: 5 Long",
                               "Morvelandium_Listing|Detailed Analysis Listing: 4 Long"}));
}

TEST(DateEditWidget, TypedTodayFormsAndTheUsersOrder) {
  // TODAY offsets are counted from this fixed day, so TODAY+3 below becomes 18 March 2024.
  test::FakeClock clock;  // 15 March 2024
  int savedOrder = DayFirstDates;
  DayFirstDates = 0;
  DateEdit field;
  // A small number such as 5 is shown as an offset from today, while a value like 20240105 is
  // shown as a date.
  SetupDateEdit(&field, 5, 1);
  EXPECT_EQ(field.Text(), "TODAY+5");
  // Lower-case input is shown upper-case, and ReadDateEdit returns the offset -3 itself, not a
  // date.
  field.LineEdit()->setText("today-3");
  emit field.LineEdit()->editingFinished();
  EXPECT_EQ(field.Text(), "TODAY-3");
  EXPECT_EQ(ReadDateEdit(&field), -3);
  // With the month first, 4/7/2023 reads as 7 April, so the field gives 20230407 and shows both
  // parts with two digits.
  field.LineEdit()->setText("4/7/2023");
  emit field.LineEdit()->editingFinished();
  EXPECT_EQ(ReadDateEdit(&field), 20230407);
  EXPECT_EQ(field.Text(), "04/07/2023");

  DayFirstDates = 1;
  // With the day first, 20240105 shows as 5/01/2024: the day has no leading zero, and the month
  // has one.
  SetupDateEdit(&field, 20240105, 0);
  EXPECT_EQ(field.Text(), "5/01/2024");
  // Set up with 0 as its last argument, the field turns a typed TODAY+3 into the date 15 + 3 = 18
  // March rather than keeping the offset.
  field.LineEdit()->setText("TODAY+3");
  emit field.LineEdit()->editingFinished();
  EXPECT_EQ(field.Text(), "18/03/2024");  // stays a date picture
  EXPECT_EQ(ReadDateEdit(&field), 20240318);
  field.LineEdit()->setText("not a date");
  emit field.LineEdit()->editingFinished();
  EXPECT_EQ(field.Text(), "18/03/2024");  // the field shows its date again
  // Restored last; a failing EXPECT does not stop the test, so this line still runs.
  DayFirstDates = savedOrder;
}

// A dialog closed while its date line has the focus: the line loses the focus as the widgets
// are destroyed, and its end of editing must not reach the half-destroyed field (which took the
// typed text and announced a change from an object no longer a date field).
TEST(DateEditWidget, DestroyedWithTheFocusInItsLineTakesNothingTyped) {
  QWidget window;
  auto* field = new DateEdit(&window);
  SetupDateEdit(field, 20240105, 0);
  window.show();
  window.activateWindow();
  field->LineEdit()->setFocus();
  // The window must be shown, activated and its events processed before the line really holds the
  // focus; without that, deleting the field would not make it lose the focus, and the test would
  // check nothing.
  QApplication::processEvents();
  ASSERT_TRUE(field->LineEdit()->hasFocus());
  // The text is changed but editing is not finished, so the only end of editing comes from the
  // focus loss during the delete below.
  field->LineEdit()->setText("9/09/2024");
  int changes = 0;
  QObject::connect(field, &DateEdit::DateChanged, [&changes] { ++changes; });
  // Deleting the field destroys its line while it has the focus; any DateChanged raised from that
  // would increase changes.
  delete field;
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST(ListHelpers, StripesSelectionAndRowHeight) {
  QTableWidget table(4, 1);
  // The lowest byte, A0, is red, C0 is green and E0 is blue, which gives QColor(0xA0, 0xC0, 0xE0).
  SetListStripes(&table, 0x00E0C0A0);  // stored as blue, green, red
  EXPECT_TRUE(table.alternatingRowColors());
  EXPECT_EQ(table.palette().color(QPalette::AlternateBase), QColor(0xA0, 0xC0, 0xE0));
  EXPECT_EQ(table.palette().color(QPalette::Base), QColor(Qt::white));

  table.setSelectionMode(QAbstractItemView::MultiSelection);
  // Rows 1 and 3 are selected, then row 3 is deselected, so only row 1 stays selected.
  SetListViewSelected(&table, 1, 1);
  SetListViewSelected(&table, 3, 1);
  SetListViewSelected(&table, 3, 0);
  SetListViewSelected(&table, 9, 1);  // no such row: nothing happens
  // Both queries give 1 only for the selected row and 0 for an unselected or missing row.
  EXPECT_EQ(IsListViewItemSelected(&table, 1), 1);
  EXPECT_EQ(IsListViewItemSelected(&table, 3), 0);
  EXPECT_EQ(IsListViewItemSelected(&table, 9), 0);
  EXPECT_EQ(IsListViewSelected(&table, 1), 1);
  EXPECT_EQ(IsListViewSelected(&table, 3), 0);

  QFont font = table.font();
  // The measured height is kept in the global ListRowHeight and is at least the font's line
  // height.
  MeasureListRowHeight(font);
  EXPECT_GE(ListRowHeight, QFontMetrics(font).height());
  // With no font the helper returns 30; with a font it returns the pixel size, here 13.
  EXPECT_EQ(GetTextHeight(nullptr), 30);
  font.setPixelSize(13);
  EXPECT_EQ(GetTextHeight(&font), 13);
}

TEST(DialogHelpers, SelectTabAlwaysTellsTheHostOnce) {
  QTabWidget tabs;
  for (const char* title : {"General", "Filters", "Amounts"}) tabs.addTab(new QWidget, title);
  std::vector<int> told;
  QObject::connect(&tabs, &QTabWidget::currentChanged, [&](int index) { told.push_back(index); });
  SelectTab(&tabs, 2);
  // QTabWidget does not signal when it is set to its current index, so the second 2 in told shows
  // that SelectTab signals the change itself.
  SelectTab(&tabs, 2);  // already selected: the host still shows the page
  SelectTab(&tabs, 0);
  // An index past the last tab neither signals nor moves the current tab, which stays at 0.
  SelectTab(&tabs, 3);  // no such tab
  EXPECT_EQ(told, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(tabs.currentIndex(), 0);
}

TEST(DialogHelpers, VisibleStyleIsTheWidgetsOwnNotItsWindows) {
  QWidget window;
  auto* shown = new QWidget(&window);   // shows with its window
  auto* hidden = new QWidget(&window);
  hidden->hide();
  // The result follows the widget's own shown-or-hidden setting, not whether it is on screen: a
  // window that was never shown gives 0, and a child not hidden explicitly gives 1 even while its
  // window is closed or hidden again.
  EXPECT_EQ(IsWindowVisibleStyle(&window), 0);  // never shown
  EXPECT_EQ(IsWindowVisibleStyle(shown), 1);    // though its window is not on screen
  EXPECT_EQ(IsWindowVisibleStyle(hidden), 0);
  window.show();
  auto* late = new QWidget(&window);  // made after its window was shown, not shown itself
  EXPECT_EQ(IsWindowVisibleStyle(&window), 1);
  // A child created after its window was shown is hidden until it is shown itself, so it gives 0.
  EXPECT_EQ(IsWindowVisibleStyle(late), 0);
  window.hide();
  EXPECT_EQ(IsWindowVisibleStyle(shown), 1);
  EXPECT_EQ(IsWindowVisibleStyle(nullptr), 0);
}

// The picture of what `paint` draws on a red 40 x 20 image.
template <class Paint>
QImage Painted(Paint paint) {
  QImage image(40, 20, QImage::Format_RGB32);
  // Every pixel starts red, so red means nothing was drawn there.
  image.fill(Qt::red);
  QPainter painter(&image);
  paint(painter);
  painter.end();
  return image;
}

TEST(Painting, LinesAndTheCheckBoxBitmapsWithTheirTransparentColour) {
  QImage line = Painted([](QPainter& p) {
    p.setPen(Qt::black);
    // Pixels at the start and middle of the line are black and the row below stays red, so the
    // line is one pixel thick and includes its first point.
    DrawLine(&p, 2, 5, 30, 5);
  });
  EXPECT_EQ(line.pixel(2, 5), qRgb(0, 0, 0));
  EXPECT_EQ(line.pixel(16, 5), qRgb(0, 0, 0));
  EXPECT_EQ(line.pixel(16, 6), qRgb(255, 0, 0));

  // The program's own bitmaps, as they are shipped.
  SetProgramFolderForTesting(MV_SOURCE_DIR "/resources");
  const uint32_t white = 0xFFFFFF;
  // The first argument picks the bitmap, 1, 0 or 2; the bitmap's top-left corner is at (10, 2),
  // and pixels of the last argument's colour are not drawn.
  QImage checked = Painted([&](QPainter& p) { DrawResourceBitmap(&p, 1, 10, 2, white); });
  EXPECT_EQ(checked.pixel(10, 2), qRgb(0, 0, 0));        // the frame
  EXPECT_EQ(checked.pixel(11, 3), qRgb(255, 0, 0));      // white inside: left out
  EXPECT_EQ(checked.pixel(10 + 2, 2 + 5), qRgb(0, 0, 0));  // the tick
  QImage unchecked = Painted([&](QPainter& p) { DrawResourceBitmap(&p, 0, 10, 2, white); });
  EXPECT_EQ(unchecked.pixel(10, 2), qRgb(0, 0, 0));
  EXPECT_EQ(unchecked.pixel(10 + 2, 2 + 5), qRgb(255, 0, 0));
  QImage third = Painted([&](QPainter& p) { DrawResourceBitmap(&p, 2, 10, 2, white); });
  EXPECT_EQ(third.pixel(10 + 6, 2 + 6), qRgb(0x80, 0x80, 0x80));
  // Another transparent colour leaves the white inside and drops the black frame.
  QImage framed = Painted([&](QPainter& p) { DrawResourceBitmap(&p, 1, 10, 2, 0x000000); });
  EXPECT_EQ(framed.pixel(10, 2), qRgb(255, 0, 0));
  EXPECT_EQ(framed.pixel(11, 3), qRgb(255, 255, 255));

  QImage disabledOn = Painted([&](QPainter& p) { DrawToggleBitmap(&p, 1, 0, 0, white); });
  QImage disabledOff = Painted([&](QPainter& p) { DrawToggleBitmap(&p, 0, 0, 0, white); });
  // Set to 1, the toggle is grey at its corner and at (2, 5); set to 0, it shows (0xD4, 0xD0,
  // 0xC8) at (2, 5).
  EXPECT_EQ(disabledOn.pixel(0, 0), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(disabledOn.pixel(2, 5), qRgb(0x80, 0x80, 0x80));
  EXPECT_EQ(disabledOff.pixel(2, 5), qRgb(0xD4, 0xD0, 0xC8));

  // Without the resource nothing is drawn.
  SetProgramFolderForTesting("/nonexistent");
  QImage none = Painted([&](QPainter& p) { DrawResourceBitmap(&p, 1, 10, 2, white); });
  EXPECT_EQ(none.pixel(10, 2), qRgb(255, 0, 0));
  // An empty program folder puts back the default for the tests that follow.
  SetProgramFolderForTesting("");
}

// A dialog that paints icon 371 on its group box, as the listings do.
class IconDialog : public QDialog {
 public:
  IconDialog() {
    resize(300, 200);
    // The group box covers (100, 50) to (219, 149).
    group = new QGroupBox(this);
    group->setGeometry(100, 50, 120, 100);
  }
  QGroupBox* group;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    // The icon is painted after the dialog's own painting so it lies over the group box.
    PaintDialogIcon(this, group, 371);
  }
};

TEST(Painting, DialogIconIsCentredOnItsControl) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "icons");
  QImage blue(48, 48, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  // The blue 48 x 48 picture is saved as icons/371.png inside the temporary folder that is then
  // made the program folder.
  ASSERT_TRUE(blue.save(QString::fromStdString((dir.path() / "icons" / "371.png").string())));
  SetProgramFolderForTesting(dir.str());
  IconDialog dialog;
  QImage shot = dialog.grab().toImage();
  // Loose bounds let pixels count as blue even if the style blends or scales them a little.
  auto blueAt = [](const QImage& image, int x, int y) {
    QRgb c = image.pixel(x, y);
    return qBlue(c) > 200 && qRed(c) < 50 && qGreen(c) < 50;
  };
  // The group box's centre is (160, 100): the icon covers 136..183 and 76..123.
  EXPECT_TRUE(blueAt(shot, 136, 76));
  EXPECT_TRUE(blueAt(shot, 183, 123));
  // One pixel past each edge, to the left, right and top, must not be blue, so the icon is exactly
  // 48 pixels across.
  EXPECT_FALSE(blueAt(shot, 135, 100));
  EXPECT_FALSE(blueAt(shot, 184, 100));
  EXPECT_FALSE(blueAt(shot, 160, 75));

  // Without a picture the style's information icon is drawn in the same place: the pixels that
  // differ from the bare dialog all lie in the icon's square.
  SetProgramFolderForTesting(dir.str() + "none");
  QImage standard = dialog.grab().toImage();
  // A bare dialog with the same size and group box gives the picture to compare with, differing
  // only by the icon.
  QDialog bare;
  bare.resize(300, 200);
  (new QGroupBox(&bare))->setGeometry(100, 50, 120, 100);
  const QImage plain = bare.grab().toImage();
  ASSERT_EQ(plain.size(), standard.size());
  int inside = 0, outside = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == standard.pixel(x, y)) continue;
      (x >= 136 && x <= 183 && y >= 76 && y <= 123 ? inside : outside) += 1;
    }
  }
  // More than a quarter of the 2304 pixels in the 48 x 48 square must differ, and none outside it.
  EXPECT_GT(inside, 48 * 48 / 4);
  EXPECT_EQ(outside, 0);
  SetProgramFolderForTesting("");
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

QString FileNameField(QWidget* dialog) {
  // Qt's own file dialog names its name line fileNameEdit; when the line is missing, the marker
  // text makes the check fail instead of crashing.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  return edit ? edit->text() : QString("<no field>");
}

TEST(FileDialogs, OpenStartsEmptyForAStarNameAndReturnsTheChoice) {
  test::TempDir dir;
  std::ofstream(dir.str() + "prices.csv") << "x";

  QString shownName;
  test::WhenModalShown([&shownName](QWidget* dialog) {
    shownName = FileNameField(dialog);
    qobject_cast<QDialog*>(dialog)->reject();
  });
  std::string path = "*.csv";
  // A return of 1 means cancelled; a wildcard name gives an empty name line, and the cancelled
  // call leaves the path as it was.
  EXPECT_EQ(ChooseOpenFile(nullptr, "Open", "Price files (*.csv)", path), 1);
  EXPECT_EQ(shownName, "");
  EXPECT_EQ(path, "*.csv");  // unchanged when cancelled

  test::WhenModalShown([&shownName](QWidget* dialog) {
    shownName = FileNameField(dialog);
    qobject_cast<QDialog*>(dialog)->accept();
  });
  std::string name = dir.str() + "prices.csv";
  // Accepted, the call returns 0 and leaves only the file name in name, not the whole path.
  EXPECT_EQ(ChooseOpenFileName(nullptr, "Open", "Price files (*.csv)", name), 0);
  EXPECT_EQ(shownName, "prices.csv");
  EXPECT_EQ(name, "prices.csv");
}

TEST(FileDialogs, SaveStartsFromTheFieldOrTheDefaultName) {
  test::TempDir dir;
  QLineEdit field;
  // The trailing spaces are ignored: the dialog opens on report.txt and writes the path back
  // without them.
  field.setText(QString::fromStdString(dir.str() + "report.txt") + "   ");
  QString shownName;
  test::WhenModalShown([&shownName](QWidget* dialog) {
    shownName = FileNameField(dialog);
    qobject_cast<QDialog*>(dialog)->accept();
  });
  ChooseSaveFile(nullptr, "Save", &field, "Text files (*.txt)", "default.txt");
  EXPECT_EQ(shownName, "report.txt");
  EXPECT_EQ(field.text().toStdString(), dir.str() + "report.txt");

  field.clear();
  test::WhenModalShown([&shownName](QWidget* dialog) {
    shownName = FileNameField(dialog);
    qobject_cast<QDialog*>(dialog)->reject();
  });
  // An empty field makes the dialog start at the default name, and a rejected dialog leaves the
  // field empty.
  ChooseSaveFile(nullptr, "Save", &field, "Text files (*.txt)", "default.txt");
  EXPECT_EQ(shownName, "default.txt");
  EXPECT_EQ(field.text(), "");
}

TEST(FileDialogs, BrowsedFolderGoesIntoTheFieldUnlessCancelled) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.str() + "exports");
  QLineEdit field(QString::fromStdString(dir.str() + "exports"));
  test::WhenModalShown([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
  BrowseFolderIntoItem(nullptr, "Folder", &field);
  EXPECT_EQ(field.text().toStdString(), dir.str() + "exports");
  field.setText(QString::fromStdString(dir.str()));
  test::WhenModalShown([&](QWidget* dialog) {
    // The user types the folder's name.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(dir.str() + "exports"));
    qobject_cast<QDialog*>(dialog)->accept();
  });
  BrowseFolderIntoItem(nullptr, "Folder", &field);
  EXPECT_EQ(field.text().toStdString(), dir.str() + "exports");
}

}  // namespace
}  // namespace mv
