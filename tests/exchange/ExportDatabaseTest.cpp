// The export run behind the Export Database dialog: what it asks and refuses, and the file it
// makes, read back through the record file reader and an outside unzip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/CacheLoaders.h"
#include "exchange/ExchangeTestTools.h"
#include "exchange/ExportDatabase.h"
#include "exchange/ExportFixture.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::Put;
using test::Zeroed;

// The record file inside an export file: kind and first field per line ("5:Calls").
std::vector<std::string> ExportedLines(const std::string& zip, std::string& counts) {
  const std::string text = test::RunCommand("unzip -p " + test::Quoted(fs::path(zip)) + " Morvelandium.dat").output;
  std::vector<std::string> out;
  // Lines are split on CRLF; a last line without one runs to the end of the text, and at then
  // jumps past the end, which stops the loop.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    ExportLine line(std::string_view(text).substr(at, end - at));
    // Kind 1 is the header line: its counts string goes back to the caller instead of into the
    // list.
    if (line.Kind() == 1) {
      ExportHeader header;
      EXPECT_EQ(ParseExportHeader(text.substr(at, end - at), header), 0);
      counts = header.counts;
    } else {
      out.push_back(std::string(line.Raw(0)) + ":" + line.Text(1));
    }
    at = end + 2;
  }
  return out;
}

// Strategy stores a zeroed strategy with the given ident, name and entry formula; File puts a name
// inside the test's data folder; boxes records each message box so a test can count them and
// choose the answer.
class ExportDatabaseRun : public test::ExportFixture {
 protected:
  void Strategy(int32_t ident, const std::string& name, const std::string& entry) {
    auto s = Zeroed<StrategySetup>();
    s->ident = ident;
    Put(s->name, name);
    Put(s->entry_str, entry);
    Insert(*s);
  }
  std::string File(const std::string& name) const { return data.Path() + name; }
  test::RecordingMessageBox boxes;
};

// Only the formula Twice has a library file; strategy 1 calls twice() in its entry and strategy 2
// calls nothing, and only strategy 1 is picked, so the export should hold Calls, Twice and
// twice.so and nothing of Plain or Unused.
TEST_F(ExportDatabaseRun, APickedStrategyBringsTheFormulaItCallsAndItsLibrary) {
  auto library = Zeroed<CustomFormulaRecord>();
  Put(library->name, "Twice");
  Put(library->dll, "twice.so");
  Insert(*library);
  auto other = Zeroed<CustomFormulaRecord>();
  Put(other->name, "Unused");
  other->type = 1;
  Insert(*other);
  test::WriteWhole(fs::path(data.Path()) / "twice.so", "library bytes");
  Strategy(1, "Calls", "twice(close) > 1");
  Strategy(2, "Plain", "close > 1");
  ASSERT_EQ(LoadCustomFormulaCache(), 0);

  ExportSelection selection;
  selection.boxes.strategies = ExportBox::Indeterminate;
  selection.strategyFilter = {1};
  int32_t focus = -1;
  // The name has no point, so the file written is picked.mve.
  const std::string zip = File("picked");
  ASSERT_EQ(WriteExportFile(nullptr, selection, zip, focus), 0);
  EXPECT_EQ(boxes.Count(), 0u);
  std::string counts;
  EXPECT_EQ(ExportedLines(zip + ".mve", counts), (std::vector<std::string>{"5:Calls", "15:Twice"}));
  // Each count is a five-digit field; the slices at 5 and 40 are the ones the trailing comments
  // name.
  EXPECT_EQ(counts.substr(5, 5), "00001");   // strategies
  EXPECT_EQ(counts.substr(40, 5), "00001");  // custom formulas
  EXPECT_EQ(test::RunCommand("unzip -Z1 " + test::Quoted(fs::path(zip + ".mve"))).output,
            "Morvelandium.dat\ntwice.so\n");
  // The work file is gone and the called formula stays in the set for the next run.
  EXPECT_FALSE(fs::exists(fs::path(GetDataFolder()) / "Morvelandium.dat"));
  EXPECT_EQ(selection.customFormulaSet, (std::set<std::string>{"twice"}));

  // The usr table is emptied and the cache reloaded so the formulas inserted here do not reach the
  // next test.
  std::string emptied;
  ASSERT_EQ(cbempty(nullptr, &SystemDb, TABLE_USR, &emptied), 0) << emptied;
  LoadCustomFormulaCache();
}

TEST_F(ExportDatabaseRun, RefusalsAndTheOverwriteQuestion) {
  Strategy(1, "Only", "close > 1");
  ExportSelection nothing;
  int32_t focus = 0;
  // With no box checked the export returns 1 and focus names the rules box; a blank name is
  // refused next, with focus on the file edit, and neither refusal writes a file.
  EXPECT_EQ(WriteExportFile(nullptr, nothing, File("x.mve"), focus), 1);
  EXPECT_EQ(focus, kExportRulesBox);
  ExportSelection some;
  some.boxes.strategies = ExportBox::Checked;
  EXPECT_EQ(WriteExportFile(nullptr, some, "   ", focus), 1);
  EXPECT_EQ(focus, kExportFileEdit);
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "An Export Selection is required");
  EXPECT_EQ(boxes.Boxes()[1].text, "A valid filename is required.");
  EXPECT_FALSE(fs::exists(File("x.mve")));

  // No: the old file stays as it was.
  test::WriteWhole(File("old.mve"), "old bytes");
  // Answer sets the reply the next question gets: No returns 1 and leaves the old bytes, Yes
  // overwrites the file and returns 0.
  boxes.Answer(IDNO);
  EXPECT_EQ(WriteExportFile(nullptr, some, File("old.mve"), focus), 1);
  EXPECT_EQ(boxes.Boxes().back().text, "The selected file already exists.  Do you want to overwrite it?");
  EXPECT_EQ(test::ReadWhole(File("old.mve")), "old bytes");
  boxes.Answer(IDYES);
  EXPECT_EQ(WriteExportFile(nullptr, some, File("old.mve"), focus), 0);
  std::string counts;
  EXPECT_EQ(ExportedLines(File("old.mve"), counts), (std::vector<std::string>{"5:Only"}));
}

// .mve is added only when the last path component has no point, so a point in a folder's name does
// not count, and out.zip keeps its own extension.
TEST(ExportDatabaseNames, ExtensionOnlyWhenTheFileNameHasNoPointAndLabelsPadded) {
  const std::pair<const char*, const char*> names[] = {
      {"/tmp/out", "/tmp/out.mve"},
      {"/home/jo.smith/out", "/home/jo.smith/out.mve"},  // a point in a folder's name only
      {"/tmp/my folder.d/sub/out", "/tmp/my folder.d/sub/out.mve"},
      {"out", "out.mve"},
      {"/tmp/out.zip", "/tmp/out.zip"},
      {"/tmp/a.b/out.old.mve", "/tmp/a.b/out.old.mve"},
  };
  for (const auto& [given, expected] : names) EXPECT_EQ(ExportFileName(given), expected) << given;
  const ExportKindRow* views = FindExportKindRow(12);
  ASSERT_NE(views, nullptr);
  // A label for kind row 12 with the box Indeterminate is padded to 100 characters, with the count
  // of 3 in brackets and dot leaders after it.
  const std::string label = ExportBoxLabel(*views, ExportBox::Indeterminate, 9, 3);
  EXPECT_EQ(label.size(), 100u);
  EXPECT_EQ(label.substr(0, 34), "Views - Results Listing  (3) . . .");
  // An unchecked box shows (0) whatever counts are passed.
  EXPECT_EQ(ExportBoxLabel(*FindExportKindRow(7), ExportBox::Unchecked, 9, 3).substr(0, 20), "AutoSearch Setup (0)");
}

}  // namespace
}  // namespace mv
