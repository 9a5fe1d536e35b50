// The System Settings values over a real data folder: the loading rules, the checks in their
// order, a refusal that writes nothing, the save with the program's copies, and the passwords
// kept encrypted under the user's key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/AppState.h"
#include "core/Folders.h"
#include "core/Scrambler.h"
#include "core/SecretStore.h"
#include "core/TextFiles.h"
#include "db/Settings.h"
#include "db/xbase/PagedFile.h"
#include "import/PriceChecks.h"
#include "net/Email.h"
#include "net/PingEmail.h"
#include "prices/PriceValidation.h"
#include "shell/ProgramServices.h"
#include "shell/Startup.h"
#include "shell/SystemSettings.h"
#include "shell/SystemValues.h"
#include "support/TestDataFolder.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

class SystemSettingsTest : public ::testing::Test {
 protected:
  // SetUp points XDG_CONFIG_HOME at the temporary config folder before the program services start
  // and the databases open. It keeps the earlier value, or notes that there was none, so TearDown
  // can put the environment back exactly as it was.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    savedXdg_ = old ? old : "";
    hadXdg_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", (config_.str() + "config").c_str(), 1);
    InstallProgramServices();
    ASSERT_EQ(OpenProgramDatabases(), 0);
    LoadSystemValues();
    // A save sets RunWorkerCount from the processors value, as the first test shows with 8. The
    // starting count is kept here and restored in TearDown so later tests begin from the same
    // number.
    savedWorkers_ = RunWorkerCount.load();
    // SectorIndexesOff is a program-wide flag that the sector index test sets to 1. Clearing it
    // here keeps every test starting with the indexes on.
    SectorIndexesOff = 0;
  }
  // TearDown restores the globals before shutting the program down. The environment variable is
  // restored only after ShutDownProgram, so shutdown still sees the test's config folder.
  void TearDown() override {
    RunWorkerCount = savedWorkers_;
    SectorIndexesOff = 0;
    ShutDownProgram();
    if (hadXdg_) setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  // Text reads setting id, index 0, from the system database as a string. The result of
  // GetSettingString is ignored, so the returned string is whatever the call leaves in t.
  static std::string Text(int32_t id) {
    std::string t;
    GetSettingString(&SystemDb, id, 0, &t);
    return t;
  }
  // Values that pass every check.
  static SystemSettingsValues Valid() {
    // The 8 passed to LoadSystemSettings is the value the first test expects back as processors.
    // The loaded maximum storage is replaced with 100 because that field has its own check, which
    // "abc" fails in the ordered cases.
    SystemSettingsValues v = LoadSystemSettings(8);
    v.maxStorage = "100";
    return v;
  }

  test::TestDataFolder folder_;
  test::TempDir config_;
  std::string savedXdg_;
  bool hadXdg_ = false;
  int32_t savedWorkers_ = 1;
};

// Stored values outside their ranges load as defaults. The zero timeout shows as 60, the FTP port
// 70000 and "abc" show as 21, and a good port such as 2121 shows as stored. RunWorkerCount 12
// still loads as processors 8.
TEST_F(SystemSettingsTest, StoredValuesAreShownByTheLoadingRules) {
  EXPECT_EQ(PutSettingString(&SystemDb, 103, 0, "0"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 105, 0, "70000"), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 378, 0, 0), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 332, 0, 0), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 351, 0, 35), 0);
  RunWorkerCount = 12;
  SystemSettingsValues v = LoadSystemSettings(8);
  EXPECT_EQ(v.timeout, "60");
  EXPECT_EQ(v.ftpPort, "21");
  EXPECT_EQ(v.smtpPort, "25");
  EXPECT_EQ(v.retryMinutes, "10");
  EXPECT_EQ(v.importThreads, 20);
  EXPECT_EQ(v.processors, 8);
  EXPECT_EQ(PutSettingString(&SystemDb, 105, 0, "abc"), 0);
  EXPECT_EQ(LoadSystemSettings(8).ftpPort, "21");
  EXPECT_EQ(PutSettingString(&SystemDb, 105, 0, "2121"), 0);
  EXPECT_EQ(LoadSystemSettings(8).ftpPort, "2121");

  // Saving the loaded values writes processors 8 to setting 338 and also puts 8 into
  // RunWorkerCount, the count in use.
  v.maxStorage = "100";
  ASSERT_FALSE(SaveSystemSettings(v, nullptr));
  EXPECT_EQ(GetSettingInt(&SystemDb, 338, 0), 8);
  EXPECT_EQ(RunWorkerCount.load(), 8);
}

// Each case breaks the checks in one or two ways. The expected refusal names the earlier of the
// two faults, which pins down the order. For example, maxStorage "abc" together with timeout 0
// must report the General page, not the timeout.
TEST_F(SystemSettingsTest, TheChecksRunInOrderAndARefusalWritesNothing) {
  struct Case {
    void (*change)(SystemSettingsValues&);
    int page;
    const char* field;
    const char* title;
  } cases[] = {
      {[](SystemSettingsValues& v) { v.maxStorage = "abc"; v.timeout = "0"; }, kGeneralPage, "maxStorageEdit",
       "Invalid Maximum Storage"},
      {[](SystemSettingsValues& v) { v.returnAddress = "not an address"; v.timeout = "0"; }, kEmailPage,
       "returnAddressEdit", "Invalid Address"},
      {[](SystemSettingsValues& v) { v.timeout = "1000"; }, kEmailPage, "timeoutEdit", "Invalid Timeout Seconds"},
      {[](SystemSettingsValues& v) { v.authentication = true; v.user = " "; }, kEmailPage, "userEdit",
       "Missing User Entry"},
      {[](SystemSettingsValues& v) { v.authentication = true; v.user = "bob"; }, kEmailPage, "passwordEdit",
       "Missing Password Entry"},
      {[](SystemSettingsValues& v) { v.ping = true; }, kEmailPage, "pingAddressEdit", "E-Mail Address Required"},
      {[](SystemSettingsValues& v) { v.ping = true; v.pingAddress = "me@example.com"; v.pingHours = "100"; },
       kEmailPage, "pingHoursEdit", "Invalid Ping Frequency"},
      {[](SystemSettingsValues& v) { v.ftpPort = "65536"; v.retry = true; v.retryMinutes = "0"; }, kWebsitePage,
       "ftpPortEdit", "Invalid Port"},
      {[](SystemSettingsValues& v) { v.retry = true; v.retryMinutes = "0"; }, kEmailPage, "retryEdit",
       "Invalid E-Mail Retry Minutes"},
  };
  // The currency is read before any save, so each refusal can be compared against the value that
  // was stored beforehand.
  const std::string currency = Text(134);
  for (const Case& c : cases) {
    SystemSettingsValues v = Valid();
    // hideLogo and currency "E" are changes that a partial write would leave in settings 133 and
    // 134. The two checks after the refusal show they stay 0 and the earlier currency.
    v.hideLogo = true;
    v.currency = "E";
    c.change(v);
    auto refusal = SaveSystemSettings(v, nullptr);
    ASSERT_TRUE(refusal) << c.title;
    EXPECT_EQ(refusal->page, c.page) << c.title;
    EXPECT_EQ(refusal->field, c.field) << c.title;
    EXPECT_EQ(refusal->title, c.title);
    EXPECT_EQ(GetSettingInt(&SystemDb, 133, 0), 0) << c.title;
    EXPECT_EQ(Text(134), currency) << c.title;
  }
  // With no changes, Valid() passes CheckSystemSettings, so each refusal above comes only from its
  // case's change.
  EXPECT_EQ(CheckSystemSettings(Valid()), std::nullopt);
}

TEST_F(SystemSettingsTest, ASaveWritesEveryValueWithItsCopy) {
  SystemSettingsValues v = Valid();
  v.dateOrder = 1;
  v.currency = "EUR";
  // The test expects a 14-character debug code to be written to the ini file cut down to its first
  // 10 characters.
  v.debugCode = "ABCDEFGHIJKLMN";
  v.colours[0] = 0x123456;
  v.colours[10] = 0x00FF00;
  // An SMTP port of "0" is stored, but the value in use is 25. The currency "EUR" is expected back
  // as the single character "E", both in setting 134 and in the current system values.
  v.smtpPort = "0";
  v.timeout = "45";
  SettingsSaveEffects effects;
  ASSERT_FALSE(SaveSystemSettings(v, &effects));
  EXPECT_EQ(DayFirstDates.load(), 1);
  EXPECT_EQ(Text(134), "E");
  EXPECT_EQ(CurrentSystemValues()->CurrencySymbol, "E");
  EXPECT_TRUE(effects.currencyChanged);
  EXPECT_EQ(ReadProgramIniKey("DebugCode"), "ABCDEFGHIJ");
  EXPECT_EQ(GetSettingInt(&SystemDb, 249, 0), 0x123456);
  EXPECT_EQ(CurrentSystemValues()->ResultsGridColour, 0x123456u);
  EXPECT_EQ(FormulaSyntaxColours.formulas, 0x00FF00u);
  EXPECT_EQ(CurrentSystemValues()->SmtpPort, 25);
  EXPECT_EQ(CurrentSystemValues()->EmailTimeoutSeconds, 45);
  // DayFirstDates is a global set by the save, so it is cleared here and again at the end to keep
  // the tests independent.
  DayFirstDates = 0;

  // A second save with only a colour changed rebuilds nothing.
  v = LoadSystemSettings(8);
  EXPECT_EQ(v.debugCode, "ABCDEFGHIJ");
  v.debugCode = "QZ7";
  v.colours[1] = 0x010203;
  ASSERT_FALSE(SaveSystemSettings(v, &effects));
  // The reloaded currency is already "E", so the second save reports no currency change. The test
  // expects "QZ7" to be in use as "7".
  EXPECT_FALSE(effects.currencyChanged);
  EXPECT_EQ(DebugCode, "7");
  DebugCode.clear();
  DayFirstDates = 0;
}

// The E-mail page stores its timeout as text; that is the timeout every send and the ping use.
TEST_F(SystemSettingsTest, TheSavedMailTimeoutReachesTheSenders) {
  // Both 1 and 999 are accepted, matching the 1-to-999 range named by the ping check. Each saved
  // value must come back from both the send request and the ping settings.
  for (const char* text : {"45", "999", "1"}) {
    SCOPED_TRACE(text);
    SystemSettingsValues v = Valid();
    v.timeout = text;
    ASSERT_FALSE(SaveSystemSettings(v, nullptr));
    EXPECT_EQ(EmailRequestFromSettings("body.txt", "Subject", "a@example.org").Timeout, std::atoi(text));
    EXPECT_EQ(PingSettingsFromSystemDb("a@example.org").timeout, std::atoi(text));
  }
}

// The "Invalid Prices" values reach the price checks of the imports when they are saved and
// when the program starts.
TEST_F(SystemSettingsTest, InvalidPricesValuesBecomeThePriceCheckThresholds) {
  // The test expects a price difference of 250 to become change factor 2, and a stored 150 to give
  // 1 at startup. The remaining values map straight to 0 or 1 flags.
  SystemSettingsValues v = Valid();
  v.priceDifference = "250";
  v.missingDays = "5";
  v.zeroClose = true;
  v.highNotHigh = false;
  v.lowNotLow = true;
  ASSERT_FALSE(SaveSystemSettings(v, nullptr));
  EXPECT_EQ(ExcessiveChangeFactor.load(), 2);
  EXPECT_EQ(MaxMissingPriceDays.load(), 5);
  EXPECT_EQ(CheckZeroClosePrices.load(), 1);
  EXPECT_EQ(CheckHighNotAtHigh.load(), 0);
  EXPECT_EQ(CheckLowNotAtLow.load(), 1);

  // Applying empty settings resets the price check globals. What follows then shows only what
  // LoadSystemValues reads back. MaxMissingPriceDays is 5 here because the save above stored it.
  ApplyPriceCheckSettings({});
  EXPECT_EQ(PutSettingInt(&SystemDb, 119, 0, 150), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 151, 0, 1), 0);
  LoadSystemValues();
  EXPECT_EQ(ExcessiveChangeFactor.load(), 1);
  EXPECT_EQ(MaxMissingPriceDays.load(), 5);
  EXPECT_EQ(CheckHighNotAtHigh.load(), 1);
  ApplyPriceCheckSettings({});
}

// A value that cannot be stored stops the save and is named; nothing is taken into use. Common.ini
// is a folder, so the launch selection (the ninth value) cannot be written: the eight values
// stored before it are put back. Then the disk under the system database's cfg table fails at the
// colours (every setting is there already and is rewritten in place with one write each): the box
// names them on the Display page, and says that what was written before could not be put back.
TEST_F(SystemSettingsTest, AValueThatCannotBeStoredStopsTheSaveAndNothingIsTakenIntoUse) {
  // A first good save gives a known baseline. Its stored values, debug code and worker count are
  // what the failed save must leave untouched.
  ASSERT_FALSE(SaveSystemSettings(Valid(), nullptr));
  const SystemSettingsValues stored = LoadSystemSettings(8);
  const std::string debugCode = ReadProgramIniKey("DebugCode");
  const int32_t workers = RunWorkerCount.load();
  DayFirstDates = 0;

  SystemSettingsValues v = Valid();
  v.dateOrder = 1;
  v.currency = "EUR";
  // The processors value is chosen to differ from the current worker count, so an unwanted change
  // would show.
  v.processors = workers == 3 ? 2 : 3;
  v.debugCode = "QZ7";
  v.launchSelection = !stored.launchSelection;
  v.colours[0] = 0x123456;

  const std::string common = GetCommonFolder() + "Common.ini";
  const std::string commonText = test::ReadTextFile(common);
  // Replacing Common.ini with a folder of the same name makes the launch selection write fail.
  std::filesystem::remove(common);
  std::filesystem::create_directory(common);
  auto refusal = SaveSystemSettings(v, nullptr);
  // The file is put back before the ASSERT. An early return from a failed assertion would
  // otherwise leave the folder in place for later tests.
  std::filesystem::remove(common);
  test::WriteTextFile(common, commonText);
  ASSERT_TRUE(refusal);
  EXPECT_TRUE(refusal->writeFailed);
  EXPECT_EQ(refusal->page, kGeneralPage);
  EXPECT_EQ(refusal->title, "Settings Not Saved");
  EXPECT_EQ(refusal->text,
            "The System Settings were not saved: 'Launch Selection' could not be written to its settings file.  "
            "The settings stay as they were.");
  // The stored values are those before the save, and the program goes on with them.
  const SystemSettingsValues after = LoadSystemSettings(8);
  EXPECT_EQ(after.dateOrder, stored.dateOrder);
  EXPECT_EQ(after.currency, stored.currency);
  EXPECT_EQ(after.processors, stored.processors);
  EXPECT_EQ(ReadProgramIniKey("DebugCode"), debugCode);
  EXPECT_EQ(DayFirstDates.load(), 0);
  EXPECT_EQ(RunWorkerCount.load(), workers);
  EXPECT_EQ(CurrentSystemValues()->CurrencySymbol, stored.currency.substr(0, 1));

  {
    // The write failure on cfg.dbf lasts only for this block. The later save runs with the disk
    // working again.
    xbase::WriteFailure failing(7, "cfg.dbf");
    refusal = SaveSystemSettings(v, nullptr);
  }
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->page, kDisplayPage);
  // rfind with position 0 is a prefix test, because the message goes on to describe values that
  // could not be put back.
  EXPECT_EQ(refusal->text.rfind("The System Settings were not saved: 'Colours' could not be written to the system "
                                "database (setting 249).  The settings in use stay as they were, but some",
                                0),
            0u)
      << refusal->text;
  EXPECT_EQ(DayFirstDates.load(), 0);
  EXPECT_EQ(RunWorkerCount.load(), workers);
  // The refused colour must not reach the values in use.
  EXPECT_NE(CurrentSystemValues()->ResultsGridColour, 0x123456u);

  // With the disk working again the same OK stores everything.
  ASSERT_FALSE(SaveSystemSettings(v, nullptr));
  EXPECT_EQ(DayFirstDates.load(), 1);
  EXPECT_EQ(CurrentSystemValues()->ResultsGridColour, 0x123456u);
  EXPECT_EQ(ReadCommonIniValue("Morvelandium", "MultipleInstances"), v.launchSelection ? "1" : "0");
  DayFirstDates = 0;
  DebugCode.clear();
}

// While SectorIndexesOff still reads 0, every save that asks for the indexes off repeats the
// restart text.
TEST_F(SystemSettingsTest, TheSectorIndexBoxComesAtEverySaveUntilTheRestart) {
  SystemSettingsValues v = Valid();
  v.sectorIndexesOff = true;
  for (int i = 0; i < 2; ++i) {
    SettingsSaveEffects effects;
    ASSERT_FALSE(SaveSystemSettings(v, &effects));
    EXPECT_EQ(effects.restartText, "Morvelandium must be restarted to complete turning off the Sector Indexes.");
  }
  EXPECT_EQ(GetSettingInt(&SystemDb, 372, 0), 1);
  // Setting the flag to 1 acts as if the restart had happened. Asking for the indexes on then
  // gives the matching restart text as a prefix.
  SectorIndexesOff = 1;
  v.sectorIndexesOff = false;
  SettingsSaveEffects effects;
  ASSERT_FALSE(SaveSystemSettings(v, &effects));
  EXPECT_EQ(effects.restartText.rfind("Morvelandium must be restarted to complete turning on the Sector Indexes.", 0), 0u);
}

TEST_F(SystemSettingsTest, PasswordsAreStoredEncryptedAndNeverComeBackIntoTheWindow) {
  SystemSettingsValues v = Valid();
  v.authentication = true;
  v.user = "bob";
  v.password = "s3cret pass";
  v.ftpUser = "uploader";
  v.ftpPassword = "ftp-word";
  ASSERT_FALSE(SaveSystemSettings(v, nullptr));
  const std::string stored = Text(329);
  EXPECT_TRUE(IsEncryptedSecret(stored));
  // The stored text must not contain the plain password. StoredPassword takes the setting id and
  // the user name and returns the plain text.
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(StoredPassword(329, "bob"), "s3cret pass");
  EXPECT_EQ(StoredPassword(107, "uploader"), "ftp-word");
  struct stat st {};
  // The key file must exist and be readable and writable only by its owner, with mode 0600.
  ASSERT_EQ(stat(SecretKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A reload shows only that a password is stored. The password fields come back empty, and saving
  // with them empty keeps both stored passwords.
  SystemSettingsValues back = LoadSystemSettings(8);
  EXPECT_TRUE(back.passwordStored);
  EXPECT_TRUE(back.password.empty());
  EXPECT_TRUE(back.ftpPassword.empty());
  // An empty field keeps the stored password; turning authentication off keeps user and password.
  back.authentication = false;
  ASSERT_FALSE(SaveSystemSettings(back, nullptr));
  EXPECT_EQ(Text(328), "bob");
  EXPECT_EQ(StoredPassword(329, "bob"), "s3cret pass");
  EXPECT_EQ(StoredPassword(107, "uploader"), "ftp-word");
}

TEST_F(SystemSettingsTest, AnOldScrambledPasswordIsReadOnceAndStoredEncrypted) {
  std::string scrambled = "oldword";
  // ScrambleText changes the string in place, with the user name as its second input. It returns 0
  // on success, and the result is stored as an old-style password.
  ASSERT_EQ(ScrambleText(0, scrambled, "carol"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 328, 0, "carol"), 0);
  EXPECT_EQ(PutSettingString(&SystemDb, 329, 0, scrambled), 0);
  EXPECT_EQ(PutSettingInt(&SystemDb, 327, 0, 1), 0);
  EXPECT_EQ(StoredPassword(329, "carol"), "oldword");
  SystemSettingsValues v = LoadSystemSettings(8);
  v.maxStorage = "100";
  EXPECT_TRUE(v.authentication);
  EXPECT_TRUE(v.passwordStored);
  // Saving the loaded values without typing a password stores the old password again in encrypted
  // form. It still reads back as "oldword".
  ASSERT_FALSE(SaveSystemSettings(v, nullptr));
  EXPECT_TRUE(IsEncryptedSecret(Text(329)));
  EXPECT_EQ(StoredPassword(329, "carol"), "oldword");
}

TEST_F(SystemSettingsTest, SendPingNowChecksItsFields) {
  SystemSettingsValues v = Valid();
  // The ping checks run in order: SMTP server first, then the timeout range, then the ping
  // address. Each step fixes the field the previous check named.
  EXPECT_EQ(CheckPingSettings(v)->title, "Missing SMTP Server");
  v.smtpServer = "mail.example.com";
  v.returnAddress = "me@example.com";
  v.returnName = "Me";
  v.timeout = "0";
  EXPECT_EQ(CheckPingSettings(v)->text, "The Timeout value must be between 1 and 999.");
  v.timeout = "30";
  EXPECT_EQ(CheckPingSettings(v)->title, "Missing E-mail Address");
  v.pingAddress = "ping@example.com";
  EXPECT_EQ(CheckPingSettings(v), std::nullopt);
}

// The ping goes out with the page's values; the login method only with authentication on.
TEST_F(SystemSettingsTest, SendPingNowSendsWithThePagesValues) {
  SystemSettingsValues v = Valid();
  v.smtpServer = "mail.example.com";
  v.returnAddress = "me@example.com";
  v.returnName = "Me";
  v.timeout = "30";
  v.smtpPort = "2525";
  v.pingAddress = "ping@example.com";
  v.authType = 3;
  struct Case {
    bool authentication, tls;
    int32_t loginMethod, ssl;
  };
  // The login method follows authType only when authentication is on, otherwise it is 0. ssl is 1
  // exactly when tls is set. Server, sender, timeout, port and recipients come straight from the
  // page in every case.
  for (const Case c : {Case{false, false, 0, 0}, Case{false, true, 0, 1}, Case{true, false, 3, 0}, Case{true, true, 3, 1}}) {
    v.authentication = c.authentication;
    v.tls = c.tls;
    const PingSettings s = PagePingSettings(v);
    EXPECT_EQ(s.server, "mail.example.com");
    EXPECT_EQ(s.senderAddress, "me@example.com");
    EXPECT_EQ(s.senderName, "Me");
    EXPECT_EQ(s.timeout, 30);
    EXPECT_EQ(s.port, 2525);
    EXPECT_EQ(s.recipients, "ping@example.com");
    EXPECT_EQ(s.loginMethod, c.loginMethod) << c.authentication << c.tls;
    EXPECT_EQ(s.ssl, c.ssl) << c.authentication << c.tls;
  }
}

}  // namespace
}  // namespace mv
