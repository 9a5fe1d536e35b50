// The Signal Setup dialog's OK without its window (the checks in order, the save of a setup
// with its systems and recipient links and its undo, the notices after it), the header and
// footer checks, the HTML template sample, and the choices of the Run Signal, E-mail Resend and
// Webpage Reload dialogs, on real tables and a real data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScopedDatabases.h"
#include "core/FixedText.h"
#include "db/DatabaseLock.h"
#include "db/SecuritiesRecords.h"
#include "db/Settings.h"
#include "db/TableRows.h"
#include "signals/SignalFolders.h"
#include "signals/SignalSetupForms.h"
#include "support/TestDataFolder.h"

namespace mv::test {
namespace {

// Every case starts from DefaultSignalSetup's values, which pass the form with one system; later
// checks show their portfolio size is 10.
std::unique_ptr<SignalSetup> FormsNewSetup() {
  auto s = std::make_unique<SignalSetup>();
  DefaultSignalSetup(*s);
  return s;
}

// The sector argument goes into pgp_ident, where 0 is the "[All Securities]" choice. The fixed
// entry rule and use_first of "1" keep the system complete for saving.
SignalSystem FormsSystem(const char* name, int32_t sector, int32_t priority) {
  SignalSystem s{};
  CopyFixedText(s.name, name);
  s.pgp_ident = sector;
  s.priority = priority;
  CopyFixedText(s.entry_str, "close > ref(close, 1)");
  CopyFixedText(s.use_first, "1");
  return s;
}

// The name is passed beside the setup, not inside it, because the form checks the typed name and
// writes it back only when the check passes. A page of -1 means the refusal names no dialog page.
struct FormCase {
  const char* label;
  std::string name;
  std::function<void(SignalSetup&)> edit;
  size_t systems;
  std::string title;  // empty: passes
  int page;
};

TEST(SignalSetupFormRules, OkChecksInOrderWithTheirPages) {
  const std::vector<std::string> others = {"Taken"};
  auto none = [](SignalSetup&) {};
  // Each case breaks two rules, or breaks one while also giving no systems, so its expected title
  // shows which check runs first. For example, "empty name first" also clears the creation bit and
  // gives 0 systems, yet still gets "Field Validation". The passing sizes show the portfolio size
  // must be 1 to 999.
  const std::vector<FormCase> cases = {
      {"defaults pass with a system", "Fresh", none, 1, "", -1},
      {"new setup with no systems", "Fresh", none, 0, "No Defined Systems", kSignalSystemsPage},
      {"empty name first", "   ", [](SignalSetup& s) { s.buy_sell[0] = '0'; }, 0, "Field Validation", -1},
      {"name in use", "TAKEN ", none, 1, "Field Validation", -1},
      {"no creation bit before size", "Fresh",
       [](SignalSetup& s) {
         // Without a '1' in the first buy_sell character the form finds no creation setting, and
         // that refusal comes before the bad portfolio size on the next line.
         s.buy_sell[0] = '0';
         s.portsize = 0;
       },
       1, "Missing Signal Creation Settings", kSignalOptionsPage},
      {"portfolio size 0", "Fresh", [](SignalSetup& s) { s.portsize = 0; }, 1, "Invalid Portfolio Size",
       kSignalOptionsPage},
      {"portfolio size 1000", "Fresh", [](SignalSetup& s) { s.portsize = 1000; }, 1, "Invalid Portfolio Size",
       kSignalOptionsPage},
      {"portfolio size 999", "Fresh", [](SignalSetup& s) { s.portsize = 999; }, 1, "", -1},
      {"days to keep 0 before systems", "Fresh", [](SignalSetup& s) { s.daystokeep = 0; }, 0,
       "Invalid Days to Keep", kSignalOptionsPage},
      {"systems before local path", "Fresh", [](SignalSetup& s) { s.use_loc = 1; }, 0, "No Defined Systems",
       kSignalSystemsPage},
      {"local page without path", "Fresh", [](SignalSetup& s) { s.use_loc = 1; }, 1, "Missing Local Path",
       kSignalWebsitePage},
      {"local path relative", "Fresh",
       [](SignalSetup& s) {
         s.use_loc = 1;
         CopyFixedText(s.loc_path, "web/signals.html");
       },
       1, "Error in Local Path", kSignalWebsitePage},
      {"local path off is not checked", "Fresh", [](SignalSetup& s) { CopyFixedText(s.loc_path, "relative"); }, 1,
       "", -1},
      {"local before remote", "Fresh",
       [](SignalSetup& s) {
         s.use_loc = 1;
         s.use_ftp = 1;
       },
       1, "Missing Local Path", kSignalWebsitePage},
      {"remote page without path", "Fresh",
       [](SignalSetup& s) {
         // A remote path of only spaces counts as missing, so paths are trimmed before the empty
         // check.
         s.use_ftp = 1;
         CopyFixedText(s.ftp_path, "    ");
       },
       1, "Missing Remote Directory", kSignalWebsitePage},
  };
  // A fresh setup per case keeps one case's edit from reaching the next.
  for (const FormCase& c : cases) {
    auto setup = FormsNewSetup();
    c.edit(*setup);
    // The name "TAKEN " is refused against "Taken", so the name is trimmed and compared without
    // case against the other setups' names.
    const SignalSetupRefusal refusal = CheckSignalSetupForm(*setup, c.name, others, c.systems);
    EXPECT_EQ(refusal.check.title, c.title) << c.label << ": " << refusal.check.text;
    EXPECT_EQ(refusal.page, c.page) << c.label;
  }
  // The refusal texts are checked word for word, since the dialog shows them as they are.
  auto setup = FormsNewSetup();
  EXPECT_EQ(CheckSignalSetupForm(*setup, "Fresh", {}, 0).check.text, "At least 1 System must be defined.");
  setup->use_loc = 1;
  EXPECT_EQ(CheckSignalSetupForm(*setup, "Fresh", {}, 1).check.text,
            "You must enter a local path and filename to have the Signal created in a local webpage.");
  setup->use_loc = 0;
  setup->use_ftp = 1;
  EXPECT_EQ(CheckSignalSetupForm(*setup, "Fresh", {}, 1).check.text,
            "You must enter a remote directory and filename to have the Signal created at a remote website.");
  // What passes is stored trimmed.
  setup = FormsNewSetup();
  // A check that passes writes back the trimmed name and trimmed paths. The remote path is trimmed
  // even while use_ftp is off.
  setup->use_loc = 1;
  CopyFixedText(setup->loc_path, "/srv/www/signals.html   ");
  CopyFixedText(setup->ftp_path, "pub/signals.html  ");
  ASSERT_TRUE(CheckSignalSetupForm(*setup, "Evening  ", {}, 1).Passed());
  EXPECT_STREQ(setup->name, "Evening");
  EXPECT_STREQ(setup->loc_path, "/srv/www/signals.html");
  EXPECT_STREQ(setup->ftp_path, "pub/signals.html");
}

// A path passes only if it starts with "/" or "~/" and names a file ending in .htm or .html in any
// case, with something before the dot. Control characters get their own title. ":", "*" and "?"
// are accepted.
TEST(SignalSetupFormRules, LocalPathsMustBeFullPageFilesWithoutControlCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Missing Local Path"},
      {"   ", "Missing Local Path"},
      {"/home/me/signals.html", ""},
      {"~/signals.html", ""},
      {"/a:b*c?.html", ""},  // the old drive-path rule's characters are plain file-name characters here
      {"/srv/www/SIGNALS.HTM", ""},
      // The run writes only an .htm or .html file: a folder or another file is refused now.
      {"/srv/www/", "Error in Local Path"},
      {"/srv/www/signals.txt", "Error in Local Path"},
      {"/srv/www/.html", "Error in Local Path"},
      {"/tmp", "Error in Local Path"},
      {"C:/web/signals.html", "Error in Local Path"},
      {"signals.html", "Error in Local Path"},
      {"~signals.html", "Error in Local Path"},
      {"/", "Error in Local Path"},
      {"/web/sig\tnals.html", "Invalid Characters"},
      {std::string("/web/x\x01.html"), "Invalid Characters"},
  };
  // A copy is passed because the check takes the path by reference and may change it.
  for (const auto& [path, title] : cases) {
    std::string p = path;
    EXPECT_EQ(CheckSignalLocalPath(p).title, title) << "[" << path << "]";
  }
  std::string p = "rel";
  EXPECT_EQ(CheckSignalLocalPath(p).text,
            "The entered Local Path is invalid.  The proper format should be: /[directories]/[filename]");
  // An existing folder, even one whose name ends in ".html".
  TempDir dir;
  // A real folder named like a page file is refused, yet a page inside it passes, so an existing
  // folder at the path is what the check looks for.
  std::filesystem::create_directories(dir.str() + "pages.html");
  p = dir.str() + "pages.html";
  EXPECT_EQ(CheckSignalLocalPath(p).text, kSignalLocalPageFileText);
  p = dir.str() + "pages.html/today.html";
  EXPECT_TRUE(CheckSignalLocalPath(p).Passed());
}

// A header or footer path is only checked when the custom flag is on. A blank path gets "No File
// Entered"; a missing path or a folder gets "File Not Found". The header flag picks the word
// "Header" or "Footer" in the text.
TEST(SignalSetupFormRules, CustomTemplatesNeedAnExistingFile) {
  TempDir dir;
  const std::string file = dir.str() + "head.html";
  std::ofstream(file) << "<HTML>";
  struct Case {
    bool custom;
    bool header;
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {false, true, "", ""},
      {true, true, "", "A Custom Header filename must be entered."},
      {true, false, "  ", "A Custom Footer filename must be entered."},
      {true, true, dir.str() + "missing.html", "The Custom Header file was not found."},
      {true, false, dir.str(), "The Custom Footer file was not found."},  // a folder is no file
      {true, true, file, ""},
  };
  for (const Case& c : cases) {
    const DialogCheck check = CheckCustomTemplate(c.custom, c.header, c.path);
    EXPECT_EQ(check.text, c.text) << c.path;
    if (!c.text.empty()) {
      // Both "entered" texts get the title "No File Entered" and both "not found" texts get "File
      // Not Found", so the word in the text decides which title is expected.
      EXPECT_EQ(check.title, c.text.find("entered") != std::string::npos ? "No File Entered" : "File Not Found");
    }
  }
}

TEST(SignalSetupFormRules, SystemRowKeysAndRunChoices) {
  SignalSystem s = FormsSystem("Breakout", 0, 5);
  const std::string key = SignalSystemListKey(s, "Tech");
  // The key is the priority as nine digits, then the name padded with spaces to column 60, then
  // the sector name. "000000005Breakout" is 17 characters, so 43 spaces follow.
  EXPECT_EQ(key, "000000005Breakout" + std::string(60 - 17, ' ') + "Tech");
  s.priority = 123;
  // With the priority first and zero-padded, string order is priority order. "Zed" at priority 5
  // sorts before "Breakout" at 123 whatever the names.
  EXPECT_LT(SignalSystemListKey(FormsSystem("Zed", 0, 5), "x"), SignalSystemListKey(s, "x"));

  struct RunCase {
    int eml, loc, ftp;
    bool emailSettings, uploadSettings;
    bool email, web;
  };
  // E-mail is offered only when use_eml is on and e-mail settings exist. The webpage is offered
  // when use_loc is on, or when use_ftp is on and upload settings exist. The last row gets a
  // webpage from its local page alone.
  const std::vector<RunCase> cases = {
      {0, 0, 0, true, true, false, false}, {1, 0, 0, true, true, true, false},
      {1, 0, 0, false, true, false, false}, {0, 1, 0, false, false, false, true},
      {0, 0, 1, true, false, false, false}, {0, 0, 1, false, true, false, true},
      {1, 1, 1, false, false, false, true},
  };
  for (const RunCase& c : cases) {
    auto setup = FormsNewSetup();
    setup->use_eml = c.eml;
    setup->use_loc = c.loc;
    setup->use_ftp = c.ftp;
    const RunSignalOptions options = RunSignalOptionsFor(*setup, c.emailSettings, c.uploadSettings);
    EXPECT_EQ(options.email, c.email) << c.eml << c.loc << c.ftp << c.emailSettings << c.uploadSettings;
    EXPECT_EQ(options.web, c.web) << c.eml << c.loc << c.ftp << c.emailSettings << c.uploadSettings;
  }
  // The price range is inclusive: both end dates pass, and one day outside either end fails.
  const DayNumber first = DateIntToDayNumber(20200102), last = DateIntToDayNumber(20240628);
  EXPECT_TRUE(RunSignalDateHasPrices(first, 20200102, 20240628));
  EXPECT_TRUE(RunSignalDateHasPrices(last, 20200102, 20240628));
  EXPECT_FALSE(RunSignalDateHasPrices(last + 1, 20200102, 20240628));
  EXPECT_FALSE(RunSignalDateHasPrices(first - 1, 20200102, 20240628));
  // The request is compared whole against a six-field value, so a change in field order or in how
  // the three flags are stored shows here.
  const SignalsJobRequest request = MakeRunSignalRequest(7, last, true, false, true);
  EXPECT_EQ(request, (SignalsJobRequest{7, last, 1, 0, 0, 1}));
}

TEST(SignalSetupFormRules, ManualAddressesAndTheResendList) {
  // 69 letters plus "@example.com" make 81 characters, which is refused. Its 80-character
  // substring passes, so 80 is the longest address allowed.
  const std::string long81 = std::string(69, 'a') + "@example.com";  // 81 characters
  ASSERT_EQ(long81.size(), 81u);
  // Addresses are split at commas and trimmed, and an empty text passes. A trailing comma leaves
  // an empty entry, which is reported as invalid with nothing after the colon.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {"a@example.com", ""},
      {"a@example.com, b@example.org", ""},
      {"a@example.com,nope", "Invalid E-mail Address Found: nope"},
      {"a@example.com,", "Invalid E-mail Address Found: "},
      {long81, "Invalid E-mail Address Found: " + long81},
      {long81.substr(1), ""},
  };
  for (const auto& [text, message] : cases) {
    const DialogCheck check = CheckManualAddresses(text);
    EXPECT_EQ(check.text, message) << text;
    if (!message.empty()) {
      EXPECT_EQ(check.title, "Invalid E-mail Address");
    }
  }
  EmailRecipient dot{}, nbsp{}, blank{};
  CopyFixedText(dot.email, "dot@example.com");
  dot.altfiller = 1;
  CopyFixedText(nbsp.email, "nb@example.com");
  nbsp.use_nbsp = 1;
  // Stored recipients come first, skipping any with no address. An altfiller recipient's address
  // is followed by "\f" and a use_nbsp recipient's by "\v". The trimmed manual addresses come
  // next, and entries are joined with "; ".
  EXPECT_EQ(BuildResendRecipients({dot, blank, nbsp}, "x@example.com, y@example.com  "),
            "dot@example.com\f;nb@example.com\v;x@example.com; y@example.com");
  EXPECT_EQ(BuildResendRecipients({blank}, "   "), "");
  // A single entry gets no separator.
  EXPECT_EQ(BuildResendRecipients({}, "solo@example.com"), "solo@example.com");
}

TEST(SignalSetupFormRules, TemplateSampleIsWrittenNewAndNeverThroughALink) {
  TestDataFolder data;
  std::filesystem::path first, second;
  // true writes the header sample and false the footer. Each call takes the next free tempN.html
  // under the data folder's temp folder.
  ASSERT_TRUE(WriteHtmlTemplateSample(true, &first).Passed());
  ASSERT_TRUE(WriteHtmlTemplateSample(false, &second).Passed());
  EXPECT_EQ(first, std::filesystem::path(GetDataFolder() + "temp/temp1.html"));
  EXPECT_EQ(second.filename(), "temp2.html");
  // The file is read in binary so the line endings are compared exactly.
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // The header sample is the comment lines and tags, line by line.
  const std::string header = read(first);
  // The header ends inside an open PRE block, and the footer closes it.
  EXPECT_EQ(header,
            "<!-- This header template is a starting point for creating a customized webpage.-->\n"
            "<!-- The following tags simulate what Morvelandium builds in a non-custom webpage.-->\n"
            "<!-- These tags identify the HTML that should be used before the display of buy and sell signals.-->\n"
            "\n<HTML>\n<HEAD>\n<TITLE>\n#TITLE\n</TITLE>\n</HEAD>\n\n<BODY>\n\n<H1>\n#TITLE\n</H1>\n\n<H2>\n#DATE\n</H2>\n\n"
            "<!--The following tag is necessary to ensure the signals will be displayed with a fixed font.-->\n"
            "\n<PRE>\n");
  EXPECT_EQ(read(second),
            "<!-- This footer template simulates what Morvelandium builds in a non-custom webpage.-->\n"
            "<!-- These tags identify the HTML that should be used after the display of buy and sell signals.-->\n"
            "\n</PRE>\n</BODY>\n</HTML>\n");
  // A link standing at the next name is passed over, and its target is left alone.
  TempDir elsewhere;
  const std::string target = elsewhere.str() + "victim.txt";
  std::ofstream(target) << "keep";
  // temp3.html is a link to a file outside the data folder.
  std::filesystem::create_symlink(target, GetDataFolder() + "temp/temp3.html");
  std::filesystem::path third;
  ASSERT_TRUE(WriteHtmlTemplateSample(true, &third).Passed());
  // The link's name counts as taken, so the sample goes to temp4.html, and the link target keeps
  // its text.
  EXPECT_EQ(third.filename(), "temp4.html");
  EXPECT_EQ(read(target), "keep");
}

class SignalSetupFormTables : public ::testing::Test {
 protected:
  // Each test gets fresh system-database tables for setups, systems, recipients, links and
  // sectors, plus the stored delivery config.
  void SetUp() override {
    for (TableType t : {TABLE_CFG, TABLE_SIG, TABLE_SGS, TABLE_EML, TABLE_SGE, TABLE_SCH, TABLE_PGP}) {
      Create(SystemDb, t);
    }
    InstallStoredSignalDelivery();
  }
  // Clearing the delivery config keeps this fixture's config out of later tests.
  void TearDown() override { SetSignalDeliveryConfig(nullptr); }
  // Idents are given here, so tests can link recipients by number. The disable text is stored as
  // given: "0", "1" or empty.
  static EmailRecipient Recipient(int32_t ident, const char* name, const char* email, const char* disable) {
    EmailRecipient r{};
    r.ident = ident;
    CopyFixedText(r.name, name);
    CopyFixedText(r.email, email);
    CopyFixedText(r.disable, disable);
    return r;
  }
  // One heap row buffer is filled in turn for each stored setup. The count is taken under the
  // database lock.
  static int32_t SetupRows() {
    int32_t n = 0;
    auto row = std::make_unique<SignalSetup>();
    DatabaseLockGuard lock;
    ForEachTableRow(&SystemDb, TABLE_SIG, row.get(), [&] {
      ++n;
      return true;
    });
    return n;
  }
  ScopedDatabases databases_;
};

TEST_F(SignalSetupFormTables, SaveStoresSetupSystemsAndLinksAndUndoesAFailedSave) {
  TestDataFolder data;
  for (auto r : {Recipient(1, "Desk", "desk@example.com", "0"), Recipient(2, "Home", "home@example.com", "0")}) {
    Put(SystemDb, r);
  }
  auto setup = FormsNewSetup();
  setup->use_eml = 1;
  // The form is checked before saving, as the dialog does; the check also writes the trimmed name
  // into the setup.
  ASSERT_TRUE(CheckSignalSetupForm(*setup, "Morning", {}, 2).Passed());
  // An empty old name means a new setup. The last list holds the idents of the recipients to link.
  SignalSetupSave save =
      SaveSignalSetupForm(*setup, "", {FormsSystem("Alpha", 0, 5), FormsSystem("Beta", 0, 7)}, {2});
  ASSERT_TRUE(save.error.Passed()) << save.error.text;
  // The save gives the new row its ident inside the caller's setup.
  ASSERT_GT(setup->ident, 0);
  // Without e-mail settings the save stands with its notice.
  ASSERT_EQ(save.notices.size(), 1u);
  EXPECT_EQ(save.notices[0].title, "SMTP Settings Required");
  std::unique_ptr<SignalSetup> stored = LoadSignalSetup(setup->ident);
  ASSERT_TRUE(stored);
  // The stored row matches the caller's struct byte for byte, ident included.
  EXPECT_EQ(0, std::memcmp(stored.get(), setup.get(), sizeof *setup));
  EXPECT_EQ(LoadSignalSystems(setup->ident).size(), 2u);
  EXPECT_EQ(LoadSignalRecipients(setup->ident), std::vector<int32_t>{2});

  // An edit whose systems cannot be stored (the same name and sector twice) leaves the tables
  // as they were: the old row, the old systems, the old links.
  auto edited = std::make_unique<SignalSetup>(*setup);
  CopyFixedText(edited->name, "Renamed");
  edited->portsize = 33;
  // The old name "Morning" marks an edit. The two system names differ only in case within sector
  // 0, and that is what makes the systems write fail.
  save = SaveSignalSetupForm(*edited, "Morning", {FormsSystem("Gamma", 0, 1), FormsSystem("GAMMA", 0, 2)}, {1});
  EXPECT_EQ(save.error.title, "Error");
  EXPECT_NE(save.error.text.find("Error adding to signals_sectors database"), std::string::npos) << save.error.text;
  stored = LoadSignalSetup(setup->ident);
  ASSERT_TRUE(stored);
  EXPECT_STREQ(stored->name, "Morning");
  // The edit's portfolio size of 33 was undone; 10 is the default.
  EXPECT_EQ(stored->portsize, 10);
  std::vector<SignalSystem> systems = LoadSignalSystems(setup->ident);
  ASSERT_EQ(systems.size(), 2u);
  EXPECT_STREQ(systems[0].name, "Alpha");
  EXPECT_EQ(LoadSignalRecipients(setup->ident), std::vector<int32_t>{2});

  // A new setup whose systems fail leaves no row behind.
  auto fresh = FormsNewSetup();
  // Only the name is set; the save does not run the form check.
  CopyFixedText(fresh->name, "Evening");
  save = SaveSignalSetupForm(*fresh, "", {FormsSystem("Same", 3, 1), FormsSystem("same", 3, 1)}, {});
  EXPECT_FALSE(save.error.Passed());
  // A failed new save puts the setup's ident back to 0, and the only row left is the first setup.
  EXPECT_EQ(fresh->ident, 0);
  EXPECT_EQ(SetupRows(), 1);

  // A good edit, with the mail settings complete: no notice; the remote page without upload
  // settings gives the website notice.
  for (int32_t id : {100, 102, 132, 103})
    EXPECT_EQ(PutSettingString(&SystemDb, id, 0, id == 103 ? "25" : "x"), 0);
  edited = std::make_unique<SignalSetup>(*setup);
  edited->use_ftp = 1;
  CopyFixedText(edited->ftp_path, "pub/a.html");
  // Systems and links are replaced, not added to: one system and two links are left.
  save = SaveSignalSetupForm(*edited, "Morning", {FormsSystem("Delta", 0, 4)}, {1, 2});
  ASSERT_TRUE(save.error.Passed()) << save.error.text;
  ASSERT_EQ(save.notices.size(), 1u);
  EXPECT_EQ(save.notices[0].text,
            "You must also configure your website settings on the System Settings dialog (Website Settings tab) "
            "before a webpage can be uploaded.");
  EXPECT_EQ(LoadSignalSystems(setup->ident).size(), 1u);
  EXPECT_EQ(LoadSignalRecipients(setup->ident).size(), 2u);
}

TEST_F(SignalSetupFormTables, ResendAndReloadChoices) {
  TestDataFolder data;
  for (auto r : {Recipient(1, "zed", "z@example.com", "0"), Recipient(2, "Amy", "a@example.com", "1"),
                 Recipient(3, "bob", "b@example.com", "")}) {
    Put(SystemDb, r);
  }
  struct Row {
    const char* name;
    int eml, loc, ftp;
  };
  // Only the first setup's ident is kept: "Mail", which later gets recipient links and a signal
  // folder.
  int32_t ident = 0;
  for (Row row : {Row{"Mail", 1, 0, 0}, Row{"Local", 0, 1, 0}, Row{"Remote", 0, 0, 1}, Row{"Quiet", 0, 0, 0}}) {
    auto s = FormsNewSetup();
    CopyFixedText(s->name, row.name);
    s->use_eml = row.eml;
    s->use_loc = row.loc;
    s->use_ftp = row.ftp;
    ASSERT_TRUE(InsertSignalSetup(*s).Passed());
    if (ident == 0) ident = s->ident;
  }
  // Mail is linked to Amy, who is disabled, and to bob, whose disable text is empty.
  ASSERT_TRUE(ReplaceSignalRecipients(ident, {2, 3}).Passed());
  auto names = [](const std::vector<SignalSetupName>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Only setups with use_eml on are listed for resend.
  EXPECT_EQ(names(SetupsForEmailResend()), std::vector<std::string>{"Mail"});
  bool ftpWithout = false;
  // Without upload settings, the remote-only setup is left out and the flag reports that. "Quiet"
  // never appears in any list.
  EXPECT_EQ(names(SetupsForWebpageReload(false, &ftpWithout)), std::vector<std::string>{"Local"});
  EXPECT_TRUE(ftpWithout);
  // The same flag is set back to false when nothing is left out.
  EXPECT_EQ(names(SetupsForWebpageReload(true, &ftpWithout)), (std::vector<std::string>{"Local", "Remote"}));
  EXPECT_FALSE(ftpWithout);

  // The setup's own recipients (a disabled one too), or every enabled recipient, by name.
  auto recipientNames = [](const std::vector<EmailRecipient>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.name);
    return out;
  };
  // false lists the setup's own linked recipients, the disabled one included.
  EXPECT_EQ(recipientNames(ResendRecipients(ident, false)), (std::vector<std::string>{"Amy", "bob"}));
  // true lists every recipient not disabled by name. An empty disable text counts as enabled, so
  // Amy ("1") is the one left out.
  EXPECT_EQ(recipientNames(ResendRecipients(ident, true)), (std::vector<std::string>{"bob", "zed"}));
  // A deleted recipient goes with its links.
  ASSERT_TRUE(DeleteEmailRecipient(3).Passed());
  EXPECT_EQ(LoadSignalRecipients(ident), std::vector<int32_t>{2});
  EXPECT_EQ(recipientNames(ListEmailRecipients()), (std::vector<std::string>{"Amy", "zed"}));
  // Deleting an ident that no longer exists gives an "Error" title.
  EXPECT_EQ(DeleteEmailRecipient(3).title, "Error");

  // Signal file dates, newest first; other names are not dates of the setup.
  ASSERT_EQ(CreateSignalFolder("Mail"), 0);
  std::filesystem::path folder;
  ASSERT_TRUE(ResolveSignalFolder("Mail", folder));
  // Only names that are a valid date with a .csv extension, in any case, count. "notes.txt" and
  // "20241340.csv", whose month 13 is not a date, are skipped.
  for (const char* f : {"20240102.csv", "20240628.CSV", "20231231.csv", "notes.txt", "20241340.csv"}) {
    std::ofstream(folder / f) << "x";
  }
  // Newest first is plain descending date order.
  EXPECT_EQ(SignalFileDatesNewestFirst("Mail"), (std::vector<DateInt>{20240628, 20240102, 20231231}));
  EXPECT_TRUE(SignalFileDatesNewestFirst("Local").empty());
}

TEST_F(SignalSetupFormTables, SectorsOfSystems) {
  // The sector table is also created in the securities database, so a sector can exist there
  // alone.
  Create(SecuritiesDb, TABLE_PGP);
  // A sector only the securities database has is copied into the system database on first use.
  SectorRecord energy{};
  CopyFixedText(energy.grp_name, "Energy");
  energy.grp_ident = 3;
  Put(SecuritiesDb, energy);
  SectorRecord tech{};
  CopyFixedText(tech.grp_name, "Tech");
  tech.grp_ident = 8;
  Put(SystemDb, tech);
  // Sector 0 is shown as "[All Securities]", and an ident with no row gets a fixed placeholder
  // text.
  EXPECT_EQ(SignalSystemSectorText(0), "[All Securities]");
  EXPECT_EQ(SignalSystemSectorText(8), "Tech");
  EXPECT_EQ(SignalSystemSectorText(9), "(sector not found)");
  int32_t ident = -1;
  EXPECT_TRUE(ResolveSignalSystemSector("[All Securities]", &ident).Passed());
  EXPECT_EQ(ident, 0);
  // Names are matched without case: "tech" finds "Tech" at ident 8.
  EXPECT_TRUE(ResolveSignalSystemSector("tech", &ident).Passed());
  EXPECT_EQ(ident, 8);
  // "Energy" exists only in the securities database. Resolving it copies it into the system
  // database under a positive ident, which may not be 3, and the text lookup then finds it there.
  ASSERT_TRUE(ResolveSignalSystemSector("Energy", &ident).Passed());
  EXPECT_GT(ident, 0);
  EXPECT_EQ(SignalSystemSectorText(ident), "Energy");
  // An empty name and an unknown name each get their own refusal text.
  EXPECT_EQ(ResolveSignalSystemSector("", &ident).text, "A Sector selection is required.");
  EXPECT_EQ(ResolveSignalSystemSector("Nowhere", &ident).text, "Sector definitions were not available for this sector.");
}

}  // namespace
}  // namespace mv::test
