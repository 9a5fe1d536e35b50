// The Custom Formula dialogs' checks and texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "CustomFormulaFixture.h"
#include "core/LookupCache.h"
#include "db/Settings.h"
#include "formula/CustomFormulaSetup.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

// Each case passes a name and three flags to the name check and expects the text and title of the
// first check that fails. An empty text and title mean the name passed. "MyAvg" is both in use and
// built-in but gets only the in-use message, so the in-use check runs before the built-in one.
TEST(CustomFormulaName, ChecksInOrder) {
  const struct {
    const char* name;
    // The flags are given to the check directly: editable is false for an update, inUse stands for
    // the table lookup and builtin for the reserved-name lookup.
    bool editable, inUse, builtin;
    const char* text;
    const char* title;
  } cases[] = {
      {"   ", true, false, false, "A Formula Name entry is required.", "Missing Name"},
      {"MyAvg", true, true, true, "The entered Formula Name is already in use.", "Name in Use"},
      {"My Avg", true, false, false, "Formula Names cannot contain spaces.", "Name Error"},
      {"My-Avg", true, false, false, "Formula Names cannot contain special characters.", "Name Error"},
      {"mov", true, false, true, "The formula name 'mov' is already being used as a Morvelandium formula.", "Name Error"},
      // An update keeps its name: only the built-in check applies.
      {"My Avg", false, true, false, "", ""},
      {"Avg_2", true, false, false, "", ""},
      {"ABCDEFGHIJKLMNOPQRSTUVWXY", true, false, false, "", ""},  // 25 characters
  };
  for (const auto& c : cases) {
    const DialogCheck check = CheckCustomFormulaName(c.name, c.editable, c.inUse, c.builtin);
    EXPECT_EQ(c.text, check.text) << c.name;
    EXPECT_EQ(c.title, check.title) << c.name;
  }
  // Each character sits between two letters, so that character is the only thing that can fail the
  // check. The backslash and double quote are escaped only in the literal.
  for (char special : std::string("~@%^&*-+=[]{}`!?<>|\\/(),.\"'$#:;")) {
    EXPECT_EQ("Formula Names cannot contain special characters.",
              CheckCustomFormulaName(std::string("a") + special + "b", true, false, false).text)
        << special;
  }
}

// The name is trimmed first ("MyAvg  " becomes "MyAvg"). Each argument then goes on its own line,
// led by CRLF and a tab, and a count of 2 adds pParm1 and pParm2 after the three fixed arguments.
TEST(CustomFormulaPrototypes, OneArgumentPerLine) {
  EXPECT_EQ("int MyAvg (\r\n\tPrices *pPrices,\r\n\tValues *pResult,\r\n\tint nTotDays,\r\n\tValues *pParm1,\r\n\t"
            "Values *pParm2 );",
            CustomFormulaCPrototype("MyAvg  ", 2));
  // The call prototype uses decimal parameters and has no semicolon. With no parameters it gives
  // "( )".
  EXPECT_EQ("decimal MyAvg (\r\n\tdecimal dParm1,\r\n\tdecimal dParm2 )", CustomFormulaCallPrototype("MyAvg", 2));
  EXPECT_EQ("int X (\r\n\tPrices *pPrices,\r\n\tValues *pResult,\r\n\tint nTotDays );", CustomFormulaCPrototype("X", 0));
  EXPECT_EQ("decimal X ( )", CustomFormulaCallPrototype("X", 0));
  // A name that is blank after trimming gives an empty prototype, whatever the count.
  EXPECT_EQ("", CustomFormulaCPrototype("  ", 3));
  EXPECT_EQ("", CustomFormulaCallPrototype("", 3));
}

// The position is the size's index in the list of offered sizes. Size 13 is not offered and maps
// to 0, the same as the first size, 8.
TEST(CustomFormulaFont, SizePositions) {
  EXPECT_EQ(0, FormulaFontSizePosition(8));
  EXPECT_EQ(5, FormulaFontSizePosition(14));
  EXPECT_EQ(8, FormulaFontSizePosition(20));
  EXPECT_EQ(0, FormulaFontSizePosition(13));
}

// A blank file name fails before any lookup. A file that is absent gets the not-found title, with
// a text that names the folder it should be copied into.
TEST(CustomFormulaLibrary, FindsLoadsAndLooksUpTheFunction) {
  test::TestDataFolder folder;
  EXPECT_EQ("Missing Filename", CheckCustomFormulaLibrary("   ", "cos", folder.Path()).title);
  const DialogCheck missing = CheckCustomFormulaLibrary("nosuchlibrary.so", "MyAvg", folder.Path());
  EXPECT_EQ("DLL Not Found", missing.title);
  // The field says which dialog field the failure belongs to: the file field here, the name field
  // when the function is missing.
  EXPECT_EQ(kCustomFormulaFileField, missing.field);
  EXPECT_NE(std::string::npos, missing.text.find("following directory so Morvelandium can find it:\n\n" + folder.Path()));
  // Libraries load only from the data folder or the program folder: the system's search path
  // is never asked, so a system library by its bare name is not found.
  EXPECT_EQ("DLL Not Found", CheckCustomFormulaLibrary("libm.so.6", "cos", folder.Path()).title);

  // The sample library built with the tests is copied in with mode 0644, so only its owner may
  // write it. The trailing spaces in the name typed below are trimmed before the file is looked
  // for.
  const std::string installed = folder.Path() + "sampleplug.so";
  std::filesystem::copy_file(MV_SAMPLEPLUG_LIBRARY, installed);
  chmod(installed.c_str(), 0644);
  EXPECT_TRUE(CheckCustomFormulaLibrary("sampleplug.so  ", "userMovingAverage", folder.Path()).Passed());
  // The export is looked up by the name as typed.
  const DialogCheck absent = CheckCustomFormulaLibrary("sampleplug.so", "UserMovingAverage", folder.Path());
  EXPECT_EQ("The Formula Name could not be found as a function in the DLL.", absent.text);
  EXPECT_EQ("Function Not Found", absent.title);
  EXPECT_EQ(kCustomFormulaNameField, absent.field);
  // A library that other users may change, or a name that leads out of the folders, is
  // refused with the reason.
  chmod(installed.c_str(), 0666);
  const DialogCheck writable = CheckCustomFormulaLibrary("sampleplug.so", "userMovingAverage", folder.Path());
  EXPECT_EQ("DLL Not Found", writable.title);
  EXPECT_NE(std::string::npos, writable.text.find("may be written by other users")) << writable.text;
  EXPECT_NE(std::string::npos,
            CheckCustomFormulaLibrary("../Main/sampleplug.so", "userMovingAverage", folder.Path()).text.find(
                "is not a plain file name"));
  // A file in the data folder that is no library does not load.
  { std::FILE* f = std::fopen((folder.Path() + "fake.so").c_str(), "w"); std::fputs("x", f); std::fclose(f); }
  EXPECT_EQ("DLL Not Found", CheckCustomFormulaLibrary("fake.so", "cos", folder.Path()).title);
}

// The copy flag changes only the no-selection text, not the title. The delete error puts the given
// reason after a fixed prefix.
TEST(CustomFormulaListing, TextsAndParameters) {
  EXPECT_EQ("No items are currently selected.", CustomFormulaNoSelection(false).text);
  EXPECT_EQ("No items are currently selected to copy.", CustomFormulaNoSelection(true).text);
  EXPECT_EQ("No Items", CustomFormulaNoSelection(true).title);
  EXPECT_EQ("Error deleting item from database: locked", CustomFormulaDeleteError("locked"));
  const struct {
    const char* parameter;
    CustomFormulaMode mode;
    const char* name;
  } cases[] = {
      {nullptr, CustomFormulaMode::Add, ""},
      {"0MyAvg", CustomFormulaMode::Update, "MyAvg"},
      {"1MyAvg", CustomFormulaMode::Copy, "MyAvg"},
      {"1", CustomFormulaMode::Copy, ""},
  };
  // A null parameter means Add with no name. Otherwise the first character picks the mode ('0'
  // Update, '1' Copy) and the rest is the name, which may be empty, as with "1".
  for (const auto& c : cases) {
    const CustomFormulaParameter p = ParseCustomFormulaParameter(c.parameter);
    EXPECT_EQ(c.mode, p.mode) << (c.parameter ? c.parameter : "null");
    EXPECT_EQ(c.name, p.name);
  }
  // Make writes the mode digit followed by the name, so parsing its result gives back the same
  // mode and name.
  EXPECT_EQ("1MyAvg", MakeCustomFormulaParameter(CustomFormulaMode::Copy, "MyAvg"));
  EXPECT_EQ("0MyAvg", MakeCustomFormulaParameter(CustomFormulaMode::Update, "MyAvg"));
}

// The Setups dialog's work over a real usr table and the caches the compiler reads.
class CustomFormulaStoreTest : public test::CustomFormulaFixture {
 protected:
  // The cfg table holds settings, and the name and variable caches are what the name checks and
  // the compiler consult. The custom-formula caches are reloaded after them. Bars of 10, 12, 14
  // and 16 give "close * 2" the values 20, 24, 28 and 32.
  void SetUp() override {
    CustomFormulaFixture::SetUp();
    test::Create(SystemDb, TABLE_CFG);
    LoadReservedNames();
    LoadPriceNames();
    LoadReservedVariables();
    ReloadCustomFormulaCaches();
    UseBars(test::FlatBars({10, 12, 14, 16}));
  }
  // Builds an entry with only a name and a script; all other fields keep their defaults.
  static CustomFormulaEntry Script(const char* name, const char* script) {
    CustomFormulaEntry entry;
    entry.name = name;
    entry.scriptText = script;
    return entry;
  }
};

// The stored "Spread" makes "SPREAD" a name in use, because the comparison ignores case. "x 1" has
// no assignment, so the script check fails and points at the script field. Trailing spaces after a
// valid script pass.
TEST_F(CustomFormulaStoreTest, OkChecksInOrderAgainstTheTable) {
  AddScript("Spread", "Spread = high - low;");
  const std::string data = folder_.Path();
  const struct {
    CustomFormulaEntry entry;
    bool nameEditable;
    const char* title;
    int field;
  } cases[] = {
      {Script("  ", "x = 1;"), true, "Missing Name", kCustomFormulaNameField},
      // In use without regard to case, before the blank and special character checks.
      {Script("SPREAD", "SPREAD = 1;"), true, "Name in Use", kCustomFormulaNameField},
      {Script("mov", "mov = 1;"), true, "Name Error", kCustomFormulaNameField},
      {Script("Calc", "x 1; Calc = x;"), true, "Script Error", kCustomFormulaScriptField},
      {Script("Calc", "Calc = close * 2;   "), true, "", 0},
      // An update keeps its own name.
      {Script("Spread", "Spread = high - low + 1;"), false, "", 0},
      {CustomFormulaEntry{"Lib", false, "", "  ", 1}, true, "Missing Filename", kCustomFormulaFileField},
      {CustomFormulaEntry{"Lib", false, "", "nosuch.so", 1}, true, "DLL Not Found", kCustomFormulaFileField},
  };
  for (const auto& c : cases) {
    const DialogCheck check = CheckCustomFormulaSetup(c.entry, c.nameEditable, data);
    EXPECT_EQ(c.title, check.title) << c.entry.name << ": " << check.text;
    EXPECT_EQ(c.field, check.field) << c.entry.name;
  }
  // The message quotes the first statement without an assignment, taken as the text before its
  // semicolon.
  EXPECT_EQ("An assignment (=, +=, -=, ...) is required on each line.  Error on line: x 1",
            CheckCustomFormulaSetup(Script("Calc", "x 1; Calc = x;"), true, data).text);
}

// The record keeps the trimmed name and script, and type 1 marks a script. Saving with true adds a
// row, and the formula compiles right after the save without an explicit cache reload.
TEST_F(CustomFormulaStoreTest, SavedFormulasAreCompiledAtOnceAndDeletedOnesNoLonger) {
  CustomFormulaEntry entry = Script("Twice  ", "Twice = close * 2;  ");
  CustomFormulaRecord record = MakeCustomFormulaRecord(entry);
  EXPECT_STREQ("Twice", record.name);
  EXPECT_STREQ("Twice = close * 2;", record.script);
  EXPECT_EQ(1, record.type);
  ASSERT_EQ(0, SaveCustomFormula(record, true));
  EXPECT_EQ((std::vector<std::string>{"Twice"}), ListCustomFormulaNames());
  EXPECT_EQ((std::vector<double>{20, 24, 28, 32}), Series("Twice()"));

  // Update rewrites the row; a copy is a new row beside it.
  std::snprintf(record.script, sizeof record.script, "%s", "Twice = close * 3;");
  // Saving with false rewrites the existing row, so the next compile uses the tripled script.
  ASSERT_EQ(0, SaveCustomFormula(record, false));
  EXPECT_EQ((std::vector<double>{30, 36, 42, 48}), Series("Twice()"));
  CustomFormulaRecord copy{};
  // "TWICE" finds the row saved as "Twice", so reading ignores case.
  ASSERT_EQ(0, ReadCustomFormula("TWICE", copy));
  std::snprintf(copy.name, sizeof copy.name, "%s", "Thrice");
  std::snprintf(copy.script, sizeof copy.script, "%s", "Thrice = close * 3;");
  ASSERT_EQ(0, SaveCustomFormula(copy, true));
  EXPECT_TRUE(CustomFormulaNameInUse("thrice"));
  EXPECT_EQ((std::vector<double>{30, 36, 42, 48}), Series("Thrice()"));

  // A library formula keeps only its file and count.
  CustomFormulaEntry library{"Lib", false, "ignored", "sampleplug.so ", 12};
  const CustomFormulaRecord libraryRecord = MakeCustomFormulaRecord(library);
  EXPECT_EQ(0, libraryRecord.type);
  EXPECT_STREQ("sampleplug.so", libraryRecord.dll);
  EXPECT_STREQ("", libraryRecord.script);
  // A parameter count of 12 is stored as 10.
  EXPECT_EQ(10, libraryRecord.parms);

  std::string error;
  // After the delete, the name is gone from the list, no longer compiles and can no longer be
  // read. The copy "Thrice" stays.
  ASSERT_EQ(0, DeleteCustomFormula("Twice", &error)) << error;
  EXPECT_EQ((std::vector<std::string>{"Thrice"}), ListCustomFormulaNames());
  EXPECT_FALSE(CompileError("Twice()").empty());
  EXPECT_NE(0, ReadCustomFormula("Twice", copy));
}

TEST_F(CustomFormulaStoreTest, FontSizeIsKeptInItsSetting) {
  // With no stored setting, the size read back is 8.
  EXPECT_EQ(8, FormulaEditorFontSize());  // none stored: the first size offered
  ASSERT_EQ(0, SaveFormulaEditorFontSize(14));
  EXPECT_EQ(14, FormulaEditorFontSize());
  EXPECT_EQ(14, GetSettingInt(&SystemDb, kFormulaFontSizeSetting, 0));
  // Saving 13 succeeds, but reading it back gives 8 because 13 is not an offered size.
  ASSERT_EQ(0, SaveFormulaEditorFontSize(13));  // not offered
  EXPECT_EQ(8, FormulaEditorFontSize());
}

}  // namespace
}  // namespace mv
