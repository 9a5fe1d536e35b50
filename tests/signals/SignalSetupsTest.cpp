// The rules of the signal setup editors, unique list names, the stored forms of the setup
// tables and the delete that takes a setup's rows, schedules and folder with it, on real tables
// and a real data folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/Settings.h"
#include "jobs/Schedules.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetups.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

// Tests the signal setup rules and their storage on real tables. The name, system, option and
// recipient checks return a DialogCheck whose title, text and field say which rule failed, and the
// name check also trims the name it is given. MakeUniqueListName adds or raises a '#N' suffix so
// that a name is unique among list items that share its number. The SignalSetupTables fixture
// creates the tables before each test. Its tests write rows, read them back through the load
// functions, check the ident counters and a rename that moves the folder, and check that a
// confirmed delete removes only that setup's rows, schedules and folder.
struct SetupNameCase {
  std::string entered;
  std::string title;  // empty: accepted
  std::string stored;  // the name after trimming
};

// Each case passes a copy of the entered text, and the check may trim that copy in place. So
// stored is compared with the name as it is after the call, whether the case is accepted or
// refused.
TEST(SignalSetupRules, SetupNamesAreCheckedInOrderAndCaseBlindAgainstOthers) {
  // Names already in use by other setups, matched against the whole entered name without regard to
  // letter case.
  const std::vector<std::string> others = {"Alpha", "Swing Trades"};
  // The full message for a refused character is checked once below, so the cases only compare
  // titles.
  const std::string forbidden =
      std::string("The characters \\ / : * ? ") + '"' + " < > | are not allowed in a Signal Name.";
  // Worked rules: "  Lead" keeps its leading blanks, so only trailing blanks are trimmed; 50
  // characters is accepted and 51 fails with Field Validation; names made only of dots and blanks,
  // tabs and other control bytes are refused; "..x" passes; "alpha" clashes with "Alpha", but
  // "Alphas" passes because only the whole name counts.
  const std::vector<SetupNameCase> cases = {
      {"", "Field Validation", ""},
      {"    ", "Field Validation", ""},
      {"My Signal  ", "", "My Signal"},  // trailing blanks go, inner blanks stay
      {"  Lead", "", "  Lead"},
      {"a/b", "Invalid Character", "a/b"},
      {"a\\b", "Invalid Character", "a\\b"},
      {"a:b", "Invalid Character", "a:b"},
      {"a*b", "Invalid Character", "a*b"},
      {"a?b", "Invalid Character", "a?b"},
      {"a\"b", "Invalid Character", "a\"b"},
      {"a<b", "Invalid Character", "a<b"},
      {"a>b", "Invalid Character", "a>b"},
      {"a|b", "Invalid Character", "a|b"},
      // Names that would not be a folder of their own.
      {".", "Invalid Character", "."},
      {"..", "Invalid Character", ".."},
      {"....", "Invalid Character", "...."},
      {". . .", "Invalid Character", ". . ."},
      {"..x", "", "..x"},
      {"tab\there", "Invalid Character", "tab\there"},
      {"bell\x07", "Invalid Character", "bell\x07"},
      {"del\x7f", "Invalid Character", "del\x7f"},
      {std::string(50, 'n'), "", std::string(50, 'n')},
      {std::string(51, 'n'), "Field Validation", std::string(51, 'n')},
      // In use, whatever the letter case.
      {"alpha", "Field Validation", "alpha"},
      {"SWING TRADES ", "Field Validation", "SWING TRADES"},
      {"Alphas", "", "Alphas"},
  };
  for (const SetupNameCase& c : cases) {
    std::string name = c.entered;
    const DialogCheck check = CheckSignalSetupName(name, others);
    EXPECT_EQ(check.title, c.title) << "[" << c.entered << "] " << check.text;
    EXPECT_EQ(name, c.stored) << c.entered;
    // A name the check accepts must also be usable as a folder name, because each setup keeps its
    // files in a folder with that name.
    if (c.title.empty()) {
      EXPECT_TRUE(IsSafeSignalFolderName(name)) << c.entered;
    }
  }
  // Apart from the titles, these three lines check the exact texts of the invalid-character,
  // in-use and required messages.
  std::string name = "a>b";
  EXPECT_EQ(CheckSignalSetupName(name, {}).text, forbidden);
  name = "ALPHA";
  EXPECT_EQ(CheckSignalSetupName(name, others).text, "The entered name is already in use.");
  name = "";
  EXPECT_EQ(CheckSignalSetupName(name, others).text, "A name entry is required.");
}

// Builds a zero-filled system with only the name, pgp_ident (the sector) and priority set. It is
// enough for the rule checks and for the replace calls in the delete test.
SignalSystem MakeSystem(const char* name, int32_t sector, int32_t priority) {
  SignalSystem s{};
  CopyFixedText(s.name, name);
  s.pgp_ident = sector;
  s.priority = priority;
  return s;
}

TEST(SignalSetupRules, SystemsOptionsAndRecipients) {
  const std::vector<SignalSystem> others = {MakeSystem("Breakout", 0, 5), MakeSystem("Pullback", 7, 5)};
  struct Case {
    SignalSystem system;
    std::string text;
  };
  // Duplicates are judged on name and sector together, without regard to case. "BREAKOUT" in
  // sector 0 clashes with Breakout in sector 0. Breakout in sector 3 passes, and so does Pullback
  // in sector 0, because the existing Pullback is in sector 7. The priority bounds 1 and 999 are
  // inclusive.
  const std::vector<Case> systems = {
      {MakeSystem("", 0, 5), "A 'System Name' entry is required."},
      {MakeSystem("a\\b", 0, 5), "The character \\ is not allowed in the 'System Name'."},
      {MakeSystem("a\"b", 0, 5), "The character \" is not allowed in the 'System Name'."},
      {MakeSystem("it's", 0, 5), "The character ' is not allowed in the 'System Name'."},
      {MakeSystem("$CurSector", 0, 5), "The entered System Name is reserved."},
      {MakeSystem("[all securities]", 0, 5), "The entered System Name is reserved."},
      {MakeSystem("BREAKOUT", 0, 5), "The entered Name & Sector combination has already been added."},
      {MakeSystem("Breakout", 3, 5), ""},  // the same name in another sector
      {MakeSystem("Pullback", 0, 5), ""},
      {MakeSystem("Gap", 0, 0), "The Priority must be between 1 and 999."},
      {MakeSystem("Gap", 0, 1000), "The Priority must be between 1 and 999."},
      {MakeSystem("Gap", 0, 999), ""},
  };
  for (const Case& c : systems) EXPECT_EQ(CheckSignalSystem(c.system, others).text, c.text) << c.system.name;

  // The setup is held on the heap and zeroed with memset. Its fixed text fields are large (notes
  // hold 99999 characters in the round-trip test), and every field not set below stays zero.
  auto setup = std::make_unique<SignalSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  struct OptionCase {
    const char* bits;
    int32_t portsize;
    int32_t days;
    // For a passing check the loop compares 0; otherwise it compares the failing field.
    int field;  // 0 accepted
  };
  // Field 1 is the buy/sell bits: "0", "" and "x" fail, while "7" and "4" pass. Field 2 is the
  // portfolio size, which must be 1 to 999. Field 3 is the days to keep, where 0 fails and 1
  // passes. The last case's size of 1 also shows that the lower size bound is inclusive.
  for (const OptionCase& c : std::vector<OptionCase>{{"7", 10, 5, 0},
                                                     {"0", 10, 5, 1},
                                                     {"", 10, 5, 1},
                                                     {"x", 10, 5, 1},
                                                     {"4", 10, 5, 0},
                                                     {"1", 0, 5, 2},
                                                     {"1", 1000, 5, 2},
                                                     {"1", 999, 1, 0},
                                                     {"1", 1, 0, 3}}) {
    CopyFixedText(setup->buy_sell, c.bits);
    setup->portsize = c.portsize;
    setup->daystokeep = c.days;
    const DialogCheck check = CheckSignalOptions(*setup);
    EXPECT_EQ(check.Passed() ? 0 : check.field, c.field) << c.bits << " " << c.portsize << " " << c.days;
  }
  // A stored portfolio size of 0 is listed as 10; any other size is listed as stored.
  EXPECT_EQ(ListedPortfolioSize(0), 10);
  EXPECT_EQ(ListedPortfolioSize(3), 3);

  // Addresses are separated by commas, and a trailing CR LF is accepted. A trailing comma leaves
  // an empty entry, which fails with the title Invalid E-mail. A bad entry is named in the message
  // text.
  EXPECT_TRUE(CheckRecipientAddresses("a@example.com").Passed());
  EXPECT_TRUE(CheckRecipientAddresses("a@example.com, b@example.org\r\n").Passed());
  EXPECT_EQ(CheckRecipientAddresses("a@example.com, nobody").text, "The entered e-mail address is invalid: nobody");
  EXPECT_EQ(CheckRecipientAddresses("a@example.com,").title, "Invalid E-mail");
  EXPECT_EQ(CheckRecipientAddresses("").text, "An e-mail address entry is required.");
  EmailRecipient desk{};
  CopyFixedText(desk.name, "Desk");
  CopyFixedText(desk.email, "desk@example.com");
  // "DESK " clashes with the stored "Desk" once trimmed and compared without case. With no other
  // recipients it passes. A bad address among several fails on field 2, and a blank name is
  // refused as a missing entry.
  EmailRecipient entered = desk;
  CopyFixedText(entered.name, "DESK ");
  EXPECT_EQ(CheckEmailRecipient(entered, {desk}).text, "The entered name is already in use.");
  EXPECT_TRUE(CheckEmailRecipient(entered, {}).Passed());
  CopyFixedText(entered.email, "desk@example.com, bad");
  EXPECT_EQ(CheckEmailRecipient(entered, {}).field, 2);
  CopyFixedText(entered.name, " ");
  EXPECT_EQ(CheckEmailRecipient(entered, {}).text, "A name entry is required.");

  // As these lines show, MakeRankText with true parses back with descending false, and with false
  // parses back with descending true. An empty formula does not parse.
  std::string formula;
  bool descending = false;
  EXPECT_TRUE(ParseRankText(MakeRankText("roc(close, 5)", true), formula, descending));
  EXPECT_EQ(formula, "roc(close, 5)");
  EXPECT_FALSE(descending);
  EXPECT_TRUE(ParseRankText(MakeRankText("rsi(14)", false), formula, descending));
  EXPECT_TRUE(descending);
  EXPECT_FALSE(ParseRankText(MakeRankText("", true), formula, descending));
}

// A list item is the number as ten zero-padded digits followed by the name; ListItem(7, "Swing
// #1") gives "0000000007Swing #1".
std::string ListItem(int32_t number, const std::string& name) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%010d", number);
  return digits + name;
}

TEST(SignalSetupRules, UniqueListNames) {
  struct Case {
    std::string name;
    std::vector<std::string> taken;  // names listed under number 7
    std::string expected;
  };
  // Worked: "Swing", with "Swing #1" and "swing #2" taken, gives "Swing #3", since taken names
  // match without case. A free "Swing #3" is kept. A taken "Swing #3" moves past every taken
  // number, so with #3 and #4 taken it gives #5. "#0" and a bare "#" start at 1, and blanks before
  // "#" shrink to one. "A#B" has no number after "#", so it becomes "A #1". A suffix number that
  // cannot be raised starts again at #1.
  const std::vector<Case> cases = {
      {"Swing", {}, "Swing #1"},
      {"Swing", {"Swing #1", "swing #2"}, "Swing #3"},
      {"Swing #3", {"Swing #3"}, "Swing #4"},
      {"Swing #3", {}, "Swing #3"},
      {"Swing #3", {"SWING #3", "Swing #4"}, "Swing #5"},
      {"Swing #0", {}, "Swing #1"},
      {"Swing #", {"Swing #1"}, "Swing #2"},
      {"Swing   #", {}, "Swing #1"},
      {"A#B", {}, "A #1"},
      {"Long #9 #12", {}, "Long #9 #12"},
      {"Huge #9223372036854775807", {"Huge #9223372036854775807"}, "Huge #1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items;
    for (const std::string& t : c.taken) items.push_back(ListItem(7, t));
    // Every case also gets a near-miss item under number 8. The expected results show that it
    // never counts.
    items.push_back(ListItem(8, c.expected + "x"));
    std::string name = c.name;
    MakeUniqueListName(name, 7, items);
    EXPECT_EQ(name, c.expected) << c.name;
  }
  // Only items of the same number count.
  std::string name = "Swing";
  MakeUniqueListName(name, 7, {ListItem(8, "Swing #1")});
  EXPECT_EQ(name, "Swing #1");
}

// Members are built before SetUp runs, so databases_ is already in place when SetUp creates the
// six tables in SystemDb.
class SignalSetupTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH}) Create(SystemDb, t);
  }
  // Writes the row directly with Put, without the checks or the ident counter. Bits "7", 5 days
  // and size 10 are values that CheckSignalOptions accepts.
  void AddSetup(int32_t ident, const char* name) {
    auto s = std::make_unique<SignalSetup>();
    std::memset(s.get(), 0, sizeof *s);
    s->ident = ident;
    CopyFixedText(s->name, name);
    CopyFixedText(s->buy_sell, "7");
    s->daystokeep = 5;
    s->portsize = 10;
    Put(SystemDb, *s);
  }
  // Walks every row of the table under the database lock, using a 200000-byte row buffer. Each
  // callback counts one row and returns true so the walk goes on.
  static int32_t CountRows(TableType type) {
    int32_t n = 0;
    auto buffer = std::make_unique<char[]>(200000);
    DatabaseLockGuard lock;
    ForEachTableRow(&SystemDb, type, buffer.get(), [&] {
      ++n;
      return true;
    });
    return n;
  }
  ScopedDatabases databases_;
};

// Every field is filled, many near their widths: a 4096-character entry, a 1001-character rank and
// 99999 characters of notes. Because the struct was zeroed first, the row read back must match
// byte for byte, padding included.
TEST_F(SignalSetupTables, EveryFieldOfTheFourTablesRoundTrips) {
  auto s = std::make_unique<SignalSetup>();
  std::memset(s.get(), 0, sizeof *s);
  s->ident = 12;
  CopyFixedText(s->name, "Setup, with \"quotes\"");
  CopyFixedText(s->entry_str, std::string(4096, 'e'));
  CopyFixedText(s->exit_str, "close < ref(close, 1)");
  CopyFixedText(s->use_first, "1");
  CopyFixedText(s->buy_sell, "5");
  s->use_eml = 1;
  s->use_eml_hd = 2;
  s->use_eml_ft = 3;
  CopyFixedText(s->eml_header, std::string(254, 'h'));
  CopyFixedText(s->eml_footer, "/tmp/footer.txt");
  s->use_ftp = 4;
  CopyFixedText(s->ftp_path, "/www/signals.html");
  s->use_loc = 5;
  CopyFixedText(s->loc_path, "/home/me/signals.html");
  s->use_htp_hd = 6;
  s->use_htp_ft = 7;
  CopyFixedText(s->htp_header, "/h.html");
  CopyFixedText(s->htp_footer, "/f.html");
  s->daystokeep = 123456789;
  s->shortpos = 9;
  CopyFixedText(s->rank, std::string(1001, 'r'));
  s->portsize = 999;
  s->maxpos = 99;
  s->symreuse = 1;
  s->notesemail = 1;
  s->notesweb = 1;
  CopyFixedText(s->notes, std::string(99999, 'n'));
  s->portonly = 1;
  s->v2date = 739000;
  s->portdate = 738000;
  s->usetopnet = 1;
  Put(SystemDb, *s);
  std::unique_ptr<SignalSetup> back = LoadSignalSetup(12);
  ASSERT_TRUE(back);
  EXPECT_EQ(0, std::memcmp(s.get(), back.get(), sizeof *s));

  SignalSystem a{};
  a.pgp_ident = 4;
  CopyFixedText(a.entry_str, std::string(4096, 'x'));
  CopyFixedText(a.exit_str, "cross(ma(5), close)");
  CopyFixedText(a.rank, "<roc(close, 10)");
  CopyFixedText(a.cond, std::string("00\f1ref(low, 1)\f2") + std::string(9000, 'p'));
  CopyFixedText(a.use_first, "1");
  a.shortpos = 1;
  a.priority = 17;
  CopyFixedText(a.name, "Breakout");
  SignalSystem same = a;
  CopyFixedText(same.name, "BREAKOUT");  // the key holds the upper-case name
  SignalSystem other = a;
  other.pgp_ident = 5;
  // A second system with the same name and sector, differing only in case, is refused. The
  // accepted pair is then written again, so the two rows loaded below are a and other.
  ASSERT_TRUE(ReplaceSignalSystems(12, {a, other}).Passed());
  EXPECT_FALSE(ReplaceSignalSystems(12, {a, same}).Passed());
  ASSERT_TRUE(ReplaceSignalSystems(12, {a, other}).Passed());
  std::vector<SignalSystem> systems = LoadSignalSystems(12);
  ASSERT_EQ(systems.size(), 2u);
  // Loaded systems carry the setup ident in sig_ident, so a gets it before the byte compare.
  a.sig_ident = 12;
  // The load order of the two systems is not relied on; the one in sector 4 is picked out.
  const SignalSystem& first = systems[0].pgp_ident == 4 ? systems[0] : systems[1];
  EXPECT_EQ(std::strlen(first.cond), 8299u);  // the memo's whole width
  EXPECT_EQ(0, std::memcmp(&a, &first, sizeof a));

  EmailRecipient r{};
  r.ident = 3;
  CopyFixedText(r.name, "Desk");
  CopyFixedText(r.email, "a@example.com,b@example.com");
  CopyFixedText(r.address, std::string(254, 'a'));
  CopyFixedText(r.phone, std::string(80, '5'));
  CopyFixedText(r.disable, "1");
  r.altfiller = 1;
  r.use_nbsp = 0;
  Put(SystemDb, r);
  // Only ident is set before the read, so the row is found by that ident and the read fills in
  // every other field.
  EmailRecipient readBack{};
  readBack.ident = 3;
  {
    DatabaseLockGuard lock;
    LocalTableHandle local(&SystemDb);
    std::string error;
    ASSERT_EQ(cbchain(nullptr, &local.handle, &readBack, nullptr, 0, &error), 0) << error;
  }
  EXPECT_EQ(0, std::memcmp(&r, &readBack, sizeof r));

  // The second replace keeps only the new list: 3 goes, 8 stays and 9 is added. The load order is
  // not relied on, hence the sort.
  ASSERT_TRUE(ReplaceSignalRecipients(12, {3, 8}).Passed());
  ASSERT_TRUE(ReplaceSignalRecipients(12, {8, 9}).Passed());
  std::vector<int32_t> links = LoadSignalRecipients(12);
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<int32_t>{8, 9}));
}

// InsertSignalSetup gives each new setup the next ident and writes it into the struct. A recipient
// with ident 0 gets a new ident when it is saved.
TEST_F(SignalSetupTables, NewIdentsAndARenameThatMovesTheFolder) {
  TestDataFolder data;
  auto setup = std::make_unique<SignalSetup>();
  std::memset(setup.get(), 0, sizeof *setup);
  CopyFixedText(setup->name, "Alpha");
  ASSERT_TRUE(InsertSignalSetup(*setup).Passed());
  const int32_t first = setup->ident;
  EXPECT_GT(first, 0);
  CopyFixedText(setup->name, "Beta");
  ASSERT_TRUE(InsertSignalSetup(*setup).Passed());
  EXPECT_EQ(setup->ident, first + 1);
  EXPECT_EQ(GetSettingInt(&SystemDb, 44, 0), setup->ident);  // setups count on counter 44
  EmailRecipient r{};
  CopyFixedText(r.name, "Desk");
  ASSERT_TRUE(SaveEmailRecipient(r).Passed());
  EXPECT_GT(r.ident, 0);
  const int32_t recipient = r.ident;
  EXPECT_EQ(GetSettingInt(&SystemDb, 43, 0), recipient);  // recipients on counter 43
  CopyFixedText(r.phone, "555");
  ASSERT_TRUE(SaveEmailRecipient(r).Passed());  // an update keeps the ident
  EXPECT_EQ(r.ident, recipient);
  EXPECT_EQ(CountRows(TABLE_EML), 1);

  // Alpha renamed to Gamma takes its folder along.
  ASSERT_EQ(CreateSignalFolder("Alpha"), 0);
  std::ofstream(SignalsRootFolder() / "Alpha" / "20240105.csv") << "a";
  ASSERT_EQ(CreateSignalFolder("Beta"), 0);
  std::ofstream(SignalsRootFolder() / "Beta" / "20240105.csv") << "b";
  std::unique_ptr<SignalSetup> alpha = LoadSignalSetup(first);
  ASSERT_TRUE(alpha);
  CopyFixedText(alpha->name, "Gamma");
  // The old name is passed so the update can find the folder it must rename.
  ASSERT_TRUE(UpdateSignalSetup(*alpha, "Alpha").Passed());
  EXPECT_STREQ(LoadSignalSetup(first)->name, "Gamma");
  EXPECT_TRUE(std::filesystem::exists(SignalsRootFolder() / "Gamma" / "20240105.csv"));
  // Gamma onto Beta's folder (a name the editor would refuse; a folder left by an older
  // program): refused, neither the row nor either folder changes.
  CopyFixedText(alpha->name, "Beta");
  // The refused rename must leave the row, Gamma's file and Beta's file all unchanged.
  const DialogCheck refused = UpdateSignalSetup(*alpha, "Gamma");
  EXPECT_FALSE(refused.Passed());
  EXPECT_STREQ(LoadSignalSetup(first)->name, "Gamma");
  EXPECT_TRUE(std::filesystem::exists(SignalsRootFolder() / "Gamma" / "20240105.csv"));
  std::ifstream beta(SignalsRootFolder() / "Beta" / "20240105.csv");
  std::string text;
  beta >> text;
  EXPECT_EQ(text, "b");
}

// Email counts as configured only once setting 103 joins 100, 102 and 132. Upload counts as
// configured only once 107 joins 104 to 106, which the web page tests use as host, port and user.
TEST_F(SignalSetupTables, DeliverySettingsNeedEveryField) {
  StoredSignalDelivery delivery;
  for (int32_t id : {100, 102, 132}) ASSERT_EQ(PutSettingString(&SystemDb, id, 0, "x"), 0);
  EXPECT_FALSE(delivery.IsEmailConfigured());
  ASSERT_EQ(PutSettingString(&SystemDb, 103, 0, "30"), 0);
  EXPECT_TRUE(delivery.IsEmailConfigured());
  for (int32_t id : {104, 105, 106}) ASSERT_EQ(PutSettingString(&SystemDb, id, 0, "x"), 0);
  EXPECT_FALSE(delivery.IsUploadConfigured());
  ASSERT_EQ(PutSettingString(&SystemDb, 107, 0, "secret"), 0);
  EXPECT_TRUE(delivery.IsUploadConfigured());
  // Installs the stored settings as the delivery config that the free IsUploadConfigured reads. It
  // is reset to null at the end so later tests do not see it.
  InstallStoredSignalDelivery();
  EXPECT_TRUE(IsUploadConfigured());
  SetSignalDeliveryConfig(nullptr);
}

// A daily signal schedule whose tab-separated settings begin with the setup's ident. That leading
// ident is how the delete test ties each schedule to one setup.
Schedule SignalSchedule(int32_t ident, int32_t signal) {
  Schedule s{};
  CopyFixedText(s.name, "Nightly " + std::to_string(signal));
  s.time = 180000;
  s.days = 0x1F;
  s.type = SCHEDULE_DAILY_SIGNAL;
  CopyFixedText(s.settings, std::to_string(signal) + "\t0\t1\t1\t");
  s.ident = ident;
  return s;
}

TEST_F(SignalSetupTables, DeleteTakesRowsSchedulesAndFolderOfThatSetupOnly) {
  TestDataFolder data;
  AddSetup(5, "Alpha");
  AddSetup(6, "Beta");
  ASSERT_TRUE(ReplaceSignalSystems(5, {MakeSystem("One", 0, 1), MakeSystem("Two", 0, 2)}).Passed());
  ASSERT_TRUE(ReplaceSignalSystems(6, {MakeSystem("One", 0, 1)}).Passed());
  ASSERT_TRUE(ReplaceSignalRecipients(5, {1, 2}).Passed());
  ASSERT_TRUE(ReplaceSignalRecipients(6, {1}).Passed());
  // Schedule 1 runs setup 5 and schedule 2 runs setup 6, so the delete of setup 5 must take only
  // the first.
  Schedule alphaRun = SignalSchedule(1, 5);
  Schedule betaRun = SignalSchedule(2, 6);
  Put(SystemDb, alphaRun);
  Put(SystemDb, betaRun);
  for (const char* name : {"Alpha", "Beta"}) {
    ASSERT_EQ(CreateSignalFolder(name), 0);
    std::filesystem::path file;
    ASSERT_TRUE(SignalFilePath(name, 20240105, file));
    std::ofstream(file) << "O,X\r\n";
  }

  std::vector<std::string> asked;
  // answer(yes) builds a confirmation callback that records "title: question" in asked and returns
  // yes. It holds asked by reference, so asked must outlive every call.
  auto answer = [&](bool yes) {
    return [&asked, yes](const std::string& question, const std::string& title) {
      asked.push_back(title + ": " + question);
      return yes;
    };
  };
  // Declining is reported as cancelled after exactly one question, which warns about the
  // schedules. The rows, schedules and folder are all left as they were.
  SignalDeleteOutcome no = DeleteSignalSetup(5, answer(false));
  EXPECT_TRUE(no.cancelled);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            "Confirm Delete: One or more Scheduled Items that run this Signal will also be deleted.  Are you sure you "
            "want to delete the selected Signal?");
  EXPECT_EQ(CountRows(TABLE_SIG), 2);
  EXPECT_EQ(CountRows(TABLE_SCH), 2);
  EXPECT_TRUE(std::filesystem::exists(SignalsRootFolder() / "Alpha" / "20240105.csv"));

  // Confirming removes setup 5's row, systems, recipient links, schedule and folder, and the
  // listing then holds only Beta with ident 6.
  SignalDeleteOutcome yes = DeleteSignalSetup(5, answer(true));
  EXPECT_FALSE(yes.cancelled);
  EXPECT_TRUE(yes.error.Passed()) << yes.error.text;
  EXPECT_FALSE(LoadSignalSetup(5));
  EXPECT_TRUE(LoadSignalSystems(5).empty());
  EXPECT_TRUE(LoadSignalRecipients(5).empty());
  std::vector<Schedule> left = ReadSchedules();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].ident, 2);
  EXPECT_FALSE(std::filesystem::exists(SignalsRootFolder() / "Alpha"));
  ASSERT_EQ(ListSignalSetups().size(), 1u);
  EXPECT_EQ(ListSignalSetups()[0].name, "Beta");
  EXPECT_EQ(ListSignalSetups()[0].ident, 6);
  // The other setup keeps everything.
  EXPECT_TRUE(LoadSignalSetup(6));
  EXPECT_EQ(LoadSignalSystems(6).size(), 1u);
  EXPECT_EQ(LoadSignalRecipients(6), (std::vector<int32_t>{1}));
  EXPECT_TRUE(std::filesystem::exists(SignalsRootFolder() / "Beta" / "20240105.csv"));

  // Without schedules the plain question is asked.
  asked.clear();
  ASSERT_EQ(CountRows(TABLE_SCH), 1);
  // Gamma has no schedules and no folder. Its delete still succeeds, asks the plain question once,
  // and leaves Beta's schedule in place.
  AddSetup(7, "Gamma");
  EXPECT_FALSE(DeleteSignalSetup(7, answer(true)).cancelled);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Confirm Delete: Are you sure you want to delete the selected Signal?");
  EXPECT_EQ(CountRows(TABLE_SCH), 1);
}

// For a setup named "..", the delete removes the row and returns no error. The file in the data
// folder and Beta's folder both remain.
TEST_F(SignalSetupTables, DeleteOfASetupNamedDotDotLeavesTheDataFolderAlone) {
  TestDataFolder data;
  AddSetup(9, "..");  // stored before the names were checked
  ASSERT_EQ(CreateSignalFolder("Beta"), 0);
  std::ofstream(data.Path() + "keep.txt") << "x";
  SignalDeleteOutcome outcome = DeleteSignalSetup(9, [](const std::string&, const std::string&) { return true; });
  EXPECT_TRUE(outcome.error.Passed());
  EXPECT_FALSE(LoadSignalSetup(9));
  EXPECT_TRUE(std::filesystem::exists(data.Path() + "keep.txt"));
  EXPECT_TRUE(std::filesystem::exists(SignalsRootFolder() / "Beta"));
}

}  // namespace
}  // namespace mv::test
