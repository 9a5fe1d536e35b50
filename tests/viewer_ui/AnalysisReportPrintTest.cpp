// The Performance report of a Detailed Analysis window printed to a PDF through QPrinter and read
// back with poppler's pdftotext and pdfinfo (its figures compared with dta as python3's dbfread
// reads it) and pdftoppm (one page of the page size, red values in red); the report image saved
// as a bitmap (its header and pixels read back byte by byte), a JPEG named in capitals and a GIF;
// and the Review tab: an item added through "Review Setup" is the row cfg holds, is graded from
// the result's figures and is listed by the next window; a refused name, a change and a delete.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ExternalTool.h"
#include "ScopedDatabases.h"
#include "analysis/ReportRecords.h"
#include "analysis/ReportRows.h"
#include "core/AppState.h"
#include "core/Dates.h"
#include "core/MessageBox.h"
#include "db/Settings.h"
#include "db/SystemRecords.h"
#include "support/QtModalDriver.h"
#include "viewer/ReviewItems.h"
#include "viewer/ui/AnalysisReportPrint.h"
#include "viewer/ui/AnalysisWindow.h"
#include "viewer/ui/ReviewPage.h"

namespace mv {
namespace {

constexpr int32_t kPrintIdent = 57;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t LittleAt(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

class AnalysisReportPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedResultsPath_ = ResultsPath;
    savedDatabase_ = Database;
    ResultsPath = databases_.str();
    Database = "results";
    test::Create(ResultsDb, TABLE_CFG);
    test::Create(ResultsDb, TABLE_ITR);
    test::Create(SystemDb, TABLE_VEW);
    folder_ = databases_.str() + "results/DA_Long/" + std::to_string(kPrintIdent) + "/";
    std::filesystem::create_directories(folder_);
    EXPECT_EQ(SetTableDirectory(&analysis_, folder_), 0);
    test::Create(analysis_, TABLE_DTA);
    Put({REPORT_PORTFOLIO_SIZES, 0, 0, 0}, "1000000000000000000001,0");
    ReportRecord record{};
    record.AvgAnnReturn = 23.4567;
    record.CpdAnnReturn = -4.125;
    record.InitEquity = 100000;
    record.EndEquity = 187654.32;
    record.NumTrades = 321;
    record.PctInMkt = 80;
    record.SharpeRatio = 1.5;
    record.MaxDrawD = -15000;
    std::string text;
    ASSERT_EQ(WriteReportRecordRow(record, text), 0);
    Put({REPORT_EQUITY_FIXED, 0, 0, 1}, text);
    Put({REPORT_TRADES, 0, 0, 1}, text);
    auto settings = std::make_unique<RunSettingsRecord>();
    std::memset(static_cast<void*>(settings.get()), 0, sizeof *settings);
    settings->FirstDay = DateIntToDayNumber(20150102);
    settings->LastDay = DateIntToDayNumber(20161230);
    settings->RunDate = DateIntToDayNumber(20170105);
    settings->RunTime = 93000;
    ASSERT_EQ(WriteSettingsRow(*settings, text), 0);
    Put({REPORT_RUN_SETTINGS, 0, 0, 0}, text);
    area_.resize(1100, 760);
    area_.show();
  }
  void TearDown() override {
    for (QMdiSubWindow* child : area_.subWindowList()) delete child;
    ResultsPath = savedResultsPath_;
    Database = savedDatabase_;
  }
  void Put(const ReportRowKey& key, const std::string& text) {
    std::string error;
    ASSERT_EQ(InsertReportRow(&analysis_, key, text, &error), 0) << error;
  }
  AnalysisWindow* Open() {
    QMdiSubWindow* child = OpenDetailedAnalysisListing(&area_, kPrintIdent, 0);
    return child ? dynamic_cast<AnalysisWindow*>(child->widget()) : nullptr;
  }
  // The comma fields of dta's report row as dbfread reads it.
  std::vector<std::string> DtaFields(int32_t report, int32_t port) {
    std::string path;
    EXPECT_EQ(BuildTablePath(&analysis_, TABLE_DTA, &path), 0);
    const char* script =
        "import sys, dbfread\n"
        "for r in dbfread.DBF(sys.argv[1], lowernames=True):\n"
        "    if int(r['report']) == int(sys.argv[2]) and int(r['port']) == int(sys.argv[3]) and int(r['year']) == 0:\n"
        "        print('\\n'.join(r['data'].strip().split(',')))\n";
    const auto result = xbase::test::RunTool({"/usr/bin/python3", "-c", script, path, std::to_string(report),
                                              std::to_string(port)});
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> fields;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) fields.push_back(line);
    return fields;
  }

  test::ScopedDatabases databases_;
  test::RecordingMessageBox boxes_;
  QMdiArea area_;
  TableHandle analysis_;
  std::string folder_, savedResultsPath_, savedDatabase_;
};

TEST_F(AnalysisReportPrintTest, PrintedEquityReportReadsBackFromThePdf) {
  AnalysisWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->SelectTab(1);  // Performance
  ASSERT_NE(w->Performance(), nullptr);
  ASSERT_TRUE(w->Performance()->recordFound);
  const std::string pdf = databases_.str() + "report.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  ASSERT_TRUE(PrintAnalysisReportTo(printer, *w));
  EXPECT_EQ(printer.docName().toStdString(), kResultsReportDocName);

  // MV_REPORT_PDF names a file to keep a copy of the printed page in, for looking at it.
  if (const char* keep = std::getenv("MV_REPORT_PDF")) std::filesystem::copy_file(pdf, keep, std::filesystem::copy_options::overwrite_existing);
  const auto info = xbase::test::RunTool({"/usr/bin/pdfinfo", pdf});
  ASSERT_EQ(info.status, 0) << info.output;
  std::istringstream lines(info.output);
  std::string pages;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Pages:", 0) == 0) pages = line.substr(6);
  EXPECT_EQ(std::stoi(pages), 1) << info.output;
  EXPECT_NE(info.output.find("A4"), std::string::npos) << info.output;
  const auto text = xbase::test::RunTool({"/usr/bin/pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(text.status, 0) << text.output;
  // Figures of the row as dbfread reads it: fields 2 (AvgAnnReturn), 3 (NumTrades), 29
  // (EndEquity), written as the report writes them.
  const std::vector<std::string> fields = DtaFields(REPORT_EQUITY_FIXED, 1);
  ASSERT_GE(fields.size(), 29u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.2f%%", std::stod(fields[1]));
  std::vector<std::string> wanted = {"Fixed Trade Equity - Portfolio Size 1", expected, fields[2], "187,654.32",
                                     "Run Time:", "01/05/2017 09:30:00 AM", "01/02/2015 to 12/30/2016", "#57",
                                     "Database: results", "Standard Deviations", "Stocks"};
  EXPECT_EQ(std::string(expected), "23.46%");
  EXPECT_EQ(std::stod(fields[28]), 187654.32);
  for (const std::string& s : wanted) EXPECT_NE(text.output.find(s), std::string::npos) << s << "\n" << text.output;

  // The page as a picture: A4 at 50 dpi, white, with red (the drawdown) and black text.
  const std::string png = databases_.str() + "page";
  const auto ppm = xbase::test::RunTool({"/usr/bin/pdftoppm", "-r", "50", "-png", "-singlefile", pdf, png});
  ASSERT_EQ(ppm.status, 0) << ppm.output;
  const QImage page(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(page.isNull());
  EXPECT_NEAR(page.width(), 210 / 25.4 * 50, 2);
  EXPECT_NEAR(page.height(), 297 / 25.4 * 50, 2);
  int red = 0, dark = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QColor c = page.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 90 && c.blue() < 90) ++red;
      if (c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
    }
  EXPECT_GT(red, 5);
  EXPECT_GT(dark, 200);
  // The report keeps its proportions: its last line (the short margin row, u(939) of u(965))
  // lies above the page's bottom rather than stretched to it.
  int lowest = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (page.pixelColor(x, y).lightness() < 128) lowest = y;
  const double reportHeight = page.width() * 965.0 / 680.0;
  EXPECT_LT(lowest, reportHeight + 2);
}

TEST_F(AnalysisReportPrintTest, ReportImagesSavedAndReadBack) {
  AnalysisWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->SelectTab(1);
  const QImage image = RenderReportImage(*w, true);
  ASSERT_EQ(image.width(), 680);
  ASSERT_EQ(image.height(), 965);
  const std::string bmp = databases_.str() + "report.bmp";
  ASSERT_EQ(WriteReportImageFile(bmp, image), 0);
  const std::string bytes = ReadWholeFile(bmp);
  const uint32_t rowSize = (680 * 3 + 3) & ~3u;
  ASSERT_EQ(bytes.size(), 54 + rowSize * 965);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(LittleAt(bytes, 2, 4), bytes.size());
  EXPECT_EQ(LittleAt(bytes, 10, 4), 54u);
  EXPECT_EQ(LittleAt(bytes, 14, 4), 40u);
  EXPECT_EQ(LittleAt(bytes, 18, 4), 680u);
  EXPECT_EQ(LittleAt(bytes, 22, 4), 965u);
  EXPECT_EQ(LittleAt(bytes, 28, 2), 24u);
  EXPECT_EQ(LittleAt(bytes, 34, 4), rowSize * 965);
  // Every pixel where the rows from the bottom up put it, blue first; one red pixel at least.
  int red = 0;
  for (int y = 0; y < 965; y += 3)
    for (int x = 0; x < 680; x += 1) {
      const size_t at = 54 + static_cast<size_t>(964 - y) * rowSize + static_cast<size_t>(x) * 3;
      const QColor c = image.pixelColor(x, y);
      ASSERT_EQ(static_cast<unsigned char>(bytes[at]), c.blue());
      ASSERT_EQ(static_cast<unsigned char>(bytes[at + 1]), c.green());
      ASSERT_EQ(static_cast<unsigned char>(bytes[at + 2]), c.red());
      if (c == QColor(255, 0, 0)) ++red;
    }
  EXPECT_GT(red, 0);
  // A JPEG named in capitals and a GIF go by their format.
  const std::string jpg = databases_.str() + "REPORT.JPG";
  ASSERT_EQ(WriteReportImageFile(jpg, image), 0);
  EXPECT_EQ(ReadWholeFile(jpg).substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(QImage(QString::fromStdString(jpg), "JPG").size(), image.size());
  const std::string gif = databases_.str() + "report.gif";
  ASSERT_EQ(WriteReportImageFile(gif, image), 0);
  EXPECT_EQ(ReadWholeFile(gif).substr(0, 4), "GIF8");
  EXPECT_EQ(WriteReportImageFile(databases_.str() + "missing/report.bmp", image), 1);

  // The trades report is saved u(705) high.
  w->SelectReport(2);
  w->SelectTab(1);
  EXPECT_EQ(RenderReportImage(*w, true).height(), 705);
  EXPECT_EQ(RenderReportImage(*w, false).height(), 965);
}

void FillSetup(QWidget* modal, const QString& name, int statistic, int direction, const QStringList& values) {
  auto* dialog = dynamic_cast<ReviewSetupDialog*>(modal);
  ASSERT_NE(dialog, nullptr);
  dialog->NameEdit()->setText(name);
  dialog->ValueCombo()->setCurrentIndex(dialog->ValueCombo()->findData(statistic));
  dialog->DirectionCombo()->setCurrentIndex(direction);
  for (int i = 0; i < 4; ++i) dialog->ThresholdEdit(i)->setText(values[i]);
}

QListWidgetItem* EntryNamed(QListWidget* list, const QString& name) {
  const auto found = list->findItems(name, Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.front();
}

TEST_F(AnalysisReportPrintTest, ReviewItemAddedInTheTabIsStoredGradedAndListedAgain) {
  AnalysisWindow* w = Open();
  ASSERT_NE(w, nullptr);
  w->SelectTab(6);  // Review
  QListWidget* list = w->ReviewList();
  ASSERT_EQ(list->count(), 9);
  EXPECT_EQ(list->item(0)->text().toStdString(), "Average Annual Return");
  // Percent in Market 80 with the defaults: Good.
  EXPECT_EQ(ReviewItemOf(EntryNamed(list, "Percent in Market")).rating, kReviewGood);

  // A name in use (other letter case) is refused first; the second try is stored.
  test::WhenModalShown([](QWidget* modal) {
    FillSetup(modal, "percent IN market", 34, 0, {"2", "1", "0.5", "0"});
    static_cast<QDialog*>(modal)->accept();
    FillSetup(modal, "Sharpe", 34, 0, {"2", "1", "0.5", "0"});
    static_cast<QDialog*>(modal)->accept();
  });
  w->findChild<QPushButton*>("addButton")->click();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The entered Name is already in use.");
  EXPECT_EQ(boxes_.Boxes()[0].title, "Name in Use");
  QListWidgetItem* added = EntryNamed(list, "Sharpe");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(list->currentItem(), added);
  const ReviewItem shown = ReviewItemOf(added);
  EXPECT_EQ(shown.rating, kReviewGood);  // 1.5 between 2 and 1
  EXPECT_DOUBLE_EQ(shown.value, 1.5);
  std::string stored;
  ASSERT_EQ(GetSettingString(&ResultsDb, kSettingReviewItems, 9, &stored), 0);
  EXPECT_EQ(stored, "Sharpe\t34\t0\t2.000000\t1.000000\t0.500000\t0.000000\t0.000000\t");

  // Changed through "Update": the same seq, the new direction and grade.
  test::WhenModalShown([](QWidget* modal) {
    auto* dialog = dynamic_cast<ReviewSetupDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->ThresholdEdit(0)->text().toStdString(), "2");
    EXPECT_EQ(dialog->ThresholdLabel(4)->text().toStdString(), "FATAL values are less than:");
    FillSetup(modal, "Sharpe", 34, 1, {"1", "2", "3", "4"});
    EXPECT_EQ(dialog->ThresholdEdit(4)->text().toStdString(), "4");
    EXPECT_EQ(dialog->ThresholdLabel(4)->text().toStdString(), "FATAL values are greater than:");
    dialog->accept();
  });
  w->findChild<QPushButton*>("updateButton")->click();
  ASSERT_EQ(GetSettingString(&ResultsDb, kSettingReviewItems, 9, &stored), 0);
  EXPECT_EQ(stored, "Sharpe\t34\t1\t1.000000\t2.000000\t3.000000\t4.000000\t4.000000\t");
  EXPECT_EQ(ReviewItemOf(EntryNamed(list, "Sharpe")).rating, kReviewGood);

  // The next window lists what the table holds.
  for (QMdiSubWindow* child : area_.subWindowList()) delete child;
  AnalysisWindow* next = Open();
  ASSERT_NE(next, nullptr);
  next->SelectTab(6);
  ASSERT_EQ(next->ReviewList()->count(), 10);
  const ReviewItem again = ReviewItemOf(EntryNamed(next->ReviewList(), "Sharpe"));
  EXPECT_EQ(again.seq, 9);
  EXPECT_EQ(again.lowerIsBetter, 1);
  EXPECT_DOUBLE_EQ(again.thresholds[3], 4);
  EXPECT_EQ(again.rating, kReviewGood);

  // Deleted after Yes: the row is gone and its seq is the next one handed out.
  next->ReviewList()->setCurrentItem(EntryNamed(next->ReviewList(), "Average Days Held"));
  boxes_.Answer(IDYES);
  next->findChild<QPushButton*>("deleteButton")->click();
  EXPECT_EQ(next->ReviewList()->count(), 9);
  EXPECT_EQ(GetSettingString(&ResultsDb, kSettingReviewItems, 8, &stored), 1);
  EXPECT_EQ(NextReviewSeq(&ResultsDb), 8);
}

}  // namespace
}  // namespace mv
