// Library custom formulas through a real shared object built for the tests: what the library
// receives, what its answers do to the formula, where libraries are looked for and which are
// refused, the caches of a context and the unload when it is freed.
#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "CustomFormulaFixture.h"
#include "core/LinkList.h"
#include "formula/UserLibraries.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

constexpr const char* kLibrary = "testformulas.so";

void UnloadLibraryModulesOf(HashTable<Etype>& modules) {
  int32_t position = 0, end = 0;
  for (HashCell<Etype>* cell = modules.HashTableNext(position, end); !end; cell = modules.HashTableNext(position, end)) {
    dlclose(*static_cast<void**>(cell->payload));
  }
  modules.HashTableClear();
}

bool SameSeries(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i])) return false;
    if (!std::isnan(a[i]) && a[i] != b[i]) return false;
  }
  return true;
}

class UserLibrariesTest : public test::CustomFormulaFixture {
 protected:
  void SetUp() override {
    CustomFormulaFixture::SetUp();
    libraryPath = InstallLibrary(MV_TEST_FORMULA_LIBRARY, kLibrary);
    AddLibraryFormula("doubleClose", kLibrary, 0);
    AddLibraryFormula("validityOf", kLibrary, 1);
    AddLibraryFormula("oddCellsOnly", kLibrary, 1);
    AddLibraryFormula("weighTen", kLibrary, 10);
    AddLibraryFormula("MixedCaseAvg", kLibrary, 0);
    AddLibraryFormula("failSeven", kLibrary, 0);
    AddLibraryFormula("faultNull", kLibrary, 0);
    AddLibraryFormula("faultDivide", kLibrary, 0);
    AddLibraryFormula("throws", kLibrary, 0);
    AddLibraryFormula("missingExport", kLibrary, 0);
    UseBars(test::FlatBars({10, 11, 12, 13, 14, 15}));
  }
  std::string libraryPath;
};

TEST_F(UserLibrariesTest, ArgumentsReachTheLibraryInOrder) {
  // No parameters: three arguments.
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));
  // Ten parameters arrive as parm1 ... parm10: 1*1 + 2*2 + ... + 10*10 = 385.
  const std::vector<double> ten = Series("weighTen(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)");
  ASSERT_EQ(ten.size(), 6u);
  for (double v : ten) EXPECT_EQ(v, 385);
  // A stored mixed-case name is found in any case and its export resolved under its stored
  // spelling.
  EXPECT_TRUE(SameSeries(Series("mixedcaseavg()"), {20, 22, 24, 26, 28, 30}));
}

TEST_F(UserLibrariesTest, AParameterWithoutAValueArrivesWithValidZero) {
  // mov(close, 3, s) has no value at the first two bars.
  EXPECT_TRUE(SameSeries(Series("validityOf(mov(close, 3, s))"), {0, 0, 1, 1, 1, 1}));
}

TEST_F(UserLibrariesTest, CellsTheLibraryLeavesKeepTheSeriesContents) {
  // The first compile leaves close * 100 in the work series of the first call; the next formula
  // set's first call gets the same series and writes only its odd cells.
  ASSERT_EQ(Compile("validityOf(close) > 0"), 0);
  ASSERT_EQ(context->workGlobal[0][0].valid, kValueValid);
  for (int i = 0; i < 6; ++i) {
    context->workGlobal[0][i].value = 100 + i;
    context->workGlobal[0][i].valid = kValueValid;
  }
  EXPECT_TRUE(SameSeries(Series("oddCellsOnly(close)"), {100, 11, 102, 13, 104, 15}));
  // The parameter series are zeroed after the call.
  EXPECT_EQ(context->workGlobal[1][3].value, 0);
  EXPECT_EQ(context->workGlobal[1][3].valid, 0);
}

TEST_F(UserLibrariesTest, FailuresOfTheLibraryFailTheFormula) {
  struct Case {
    const char* formula;
    const char* message;
  };
  const Case cases[] = {
      {"failSeven()", "User Function failSeven returned an error code of 7."},
      {"faultNull()", "Exception error in Custom Formula faultNull ."},
      {"faultDivide()", "Exception error in Custom Formula faultDivide ."},
      {"throws()", "Exception error in Custom Formula throws ."},
      {"missingExport()", "The Custom Formula function missingExport could not be located in the DLL testformulas.so."},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.formula), c.message) << c.formula;
  // A fault leaves no value behind; an error code leaves what the library wrote.
  EXPECT_EQ(context->workGlobal[0][0].valid, 0);
  // The program goes on: the next call works.
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));
}

TEST_F(UserLibrariesTest, FaultsAreCaughtOnEveryThreadAtOnce) {
  // Each thread has its own context, as run workers do; every call faults and is caught.
  std::vector<std::thread> threads;
  std::vector<std::string> messages(4);
  for (size_t t = 0; t < messages.size(); ++t) {
    threads.emplace_back([&, t] {
      EvalContext* c = CreateEvalContext();
      c->symbol = &symbol;
      c->prices = bars.data();
      EXPECT_EQ(ResizeWorkGlobal(c, symbol.barCount), 0);
      for (int round = 0; round < 20; ++round) {
        ManageEvalContext(c, kPoolRewind);
        ManageExpressionNodes(c, kPoolRewind);
        ManagePriceSourceItems(c, kPoolRewind);
        char message[kErrorTextSize] = {};
        EXPECT_EQ(CompileFormula(round % 2 ? "faultNull()" : "doubleClose() > 1", kCompileRun, message,
                                 ManageEvalContext(c, kPoolNext), c, 1),
                  round % 2 ? 1 : 0);
        if (round % 2) messages[t] = std::string(message).substr(0, std::string(message).find(':'));
      }
      FreeEvalContext(c);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& message : messages) EXPECT_EQ(message, "Exception error in Custom Formula faultNull .");
}

TEST_F(UserLibrariesTest, DefinitionsThatCannotBeLoaded) {
  AddLibraryFormula("absent", "absent.so", 0);
  AddLibraryFormula("upward", "../testformulas.so", 0);
  AddLibraryFormula("option", "-testformulas.so", 0);
  struct Case {
    const char* formula;
    const char* message;
  };
  const Case cases[] = {
      {"absent()", "The DLL file absent.so containing Custom Formula absent could not be loaded."},
      {"upward()",
       "The DLL file ../testformulas.so containing Custom Formula upward could not be loaded. The library name "
       "../testformulas.so is not a plain file name."},
      {"option()",
       "The DLL file -testformulas.so containing Custom Formula option could not be loaded. The library name "
       "-testformulas.so is not a plain file name."},
      {"nosuch()", "Unidentified formula: nosuch()"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.formula), c.message) << c.formula;
  // A file name of 36 characters is never loaded, though the file is there.
  const std::string longName = "abcdefghijklmnopqrstuvwxyz0123456.so";
  ASSERT_EQ(longName.size(), 36u);
  InstallLibrary(MV_TEST_FORMULA_LIBRARY, longName);
  HashTable<Etype> modules;
  EXPECT_EQ(LoadUserDll(modules, longName), nullptr);
  EXPECT_NE(LoadUserDll(modules, kLibrary), nullptr);
  UnloadLibraryModulesOf(modules);
  // Undefined for the routine itself (a name the call-text table no longer knows).
  CustomFormulaRecord record{};
  HashTable<Etype> formulas;
  EXPECT_EQ(GetCustomFormulaDefinition(formulas, "neverDefined", record), 1);
  EXPECT_EQ(GetCustomFormulaDefinition(formulas, "abcdefghijklmnopqrstuvwxyz", record), 1);
}

TEST_F(UserLibrariesTest, ALibraryOthersMayWriteIsRefused) {
  chmod(libraryPath.c_str(), 0664);
  const std::string message = CompileError("doubleClose()");
  EXPECT_NE(message.find("could not be loaded."), std::string::npos) << message;
  EXPECT_NE(message.find("may be written by other users"), std::string::npos) << message;
  // Not cached: once the mode is mended the next call loads it.
  chmod(libraryPath.c_str(), 0644);
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));
}

// A library reached through a link that leads out of its folder, or lying in a folder others may
// write, is refused with a message and an event that name it; a link to another file of the
// folder is fine.
TEST_F(UserLibrariesTest, ALibraryMustLieInItsFolderAndOnlyItsOwnerMayWriteThere) {
  namespace fs = std::filesystem;
  const fs::path data = folder_.Path();
  const fs::path outside = data.parent_path().parent_path() / "elsewhere";
  fs::create_directories(outside);
  fs::copy_file(MV_TEST_FORMULA_LIBRARY, outside / "away.so");
  chmod((outside / "away.so").c_str(), 0644);
  fs::create_symlink(outside / "away.so", data / "linked.so");
  AddLibraryFormula("linkedOut", "linked.so", 0);
  // The library itself a link to another file of the folder.
  fs::rename(data / kLibrary, data / "real.so");
  fs::create_symlink(data / "real.so", data / kLibrary);

  test::EventCapture events;
  auto eventNaming = [&](const std::string& name) {
    for (const test::CapturedEvent& event : events.Events()) {
      if (event.text.find(name) != std::string::npos) return true;
    }
    return false;
  };
  std::string message = CompileError("linkedOut()");
  EXPECT_NE(message.find("could not be loaded."), std::string::npos) << message;
  EXPECT_NE(message.find("leads out of its folder"), std::string::npos) << message;
  EXPECT_TRUE(eventNaming((data / "linked.so").string()));
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));

  // Loaded by the path the link leads to.
  std::string path;
  EXPECT_EQ(LocateUserLibrary(kLibrary, path), 0);
  EXPECT_EQ(path, (fs::canonical(data) / "real.so").string());

  // A folder others may write.
  events.Clear();
  chmod(data.c_str(), 0775);
  std::string refusal;
  EXPECT_EQ(LocateUserLibrary(kLibrary, path, &refusal), 1);
  EXPECT_NE(refusal.find("may be written by other users"), std::string::npos) << refusal;
  EXPECT_TRUE(eventNaming((data / kLibrary).string()));
  chmod(data.c_str(), 0757);
  EXPECT_EQ(LocateUserLibrary(kLibrary, path), 1);
  chmod(data.c_str(), 0755);
  EXPECT_EQ(LocateUserLibrary(kLibrary, path), 0);
}

TEST_F(UserLibrariesTest, TheProgramFolderIsSearchedAfterTheDataFolder) {
  std::filesystem::remove(libraryPath);
  const std::string inProgram = GetProgramFolder() + kLibrary;
  std::filesystem::copy_file(MV_TEST_FORMULA_LIBRARY, inProgram);
  chmod(inProgram.c_str(), 0644);
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));
}

// A library that an import put in the data folder's plugins folder is found there, after one of
// the data folder itself and before one of the program folder.
TEST_F(UserLibrariesTest, TheDataFoldersPluginsFolderComesBetweenTheTwo) {
  namespace fs = std::filesystem;
  const std::string plugins = GetDataFolder() + "plugins/";
  fs::create_directories(plugins);
  chmod(plugins.c_str(), 0755);
  fs::copy_file(MV_TEST_FORMULA_LIBRARY, plugins + kLibrary);
  chmod((plugins + kLibrary).c_str(), 0644);
  const std::string inProgram = GetProgramFolder() + kLibrary;
  fs::copy_file(MV_TEST_FORMULA_LIBRARY, inProgram, fs::copy_options::overwrite_existing);
  chmod(inProgram.c_str(), 0644);
  std::string path;
  ASSERT_EQ(LocateUserLibrary(kLibrary, path), 0);
  EXPECT_EQ(path, fs::canonical(libraryPath).string());
  fs::remove(libraryPath);
  ASSERT_EQ(LocateUserLibrary(kLibrary, path), 0);
  EXPECT_EQ(path, fs::canonical(plugins + kLibrary).string());
  EXPECT_TRUE(SameSeries(Series("doubleclose()"), {20, 22, 24, 26, 28, 30}));
  fs::remove(plugins + kLibrary);
  ASSERT_EQ(LocateUserLibrary(kLibrary, path), 0);
  EXPECT_EQ(path, fs::canonical(inProgram).string());
}

TEST_F(UserLibrariesTest, TheContextKeepsItsLibrariesUntilItIsFreed) {
  ASSERT_EQ(Compile("doubleClose() > 0"), 0);
  void* probe = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  dlclose(probe);
  // The definition is cached: a later change of the table is not seen by this context.
  EXPECT_EQ(context->libraryFormulas.HashTableIsEmpty(), 0);
  EXPECT_EQ(context->libraryFunctions.HashTableIsEmpty(), 0);
  FreeEvalContext(context);
  context = CreateEvalContext();
  context->symbol = &symbol;
  EXPECT_EQ(dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(UserLibrariesTest, UsedFormulasAreRecordedOnceInOrder) {
  LinkList used;
  context->usedCustomFormulas = &used;
  ASSERT_EQ(Compile("validityOf(close) > 0 and doubleClose() > validityOf(open)"), 0);
  std::vector<std::string> names;
  for (void* block = LinkListFirst(used); block; block = LinkListNext(used)) names.emplace_back(static_cast<char*>(block));
  EXPECT_EQ(names, (std::vector<std::string>{"doubleClose", "validityOf"}));
  // The condition of an if() is compiled in a child context before if() itself is looked at:
  // the formulas in it count too, whatever becomes of the rest of the text.
  Compile("if(MixedCaseAvg() > 1, 1, 0) = 1");
  names.clear();
  for (void* block = LinkListFirst(used); block; block = LinkListNext(used)) names.emplace_back(static_cast<char*>(block));
  EXPECT_EQ(names, (std::vector<std::string>{"MixedCaseAvg", "doubleClose", "validityOf"}));
  context->usedCustomFormulas = nullptr;
  LinkListClear(used);
}

}  // namespace
}  // namespace mv
