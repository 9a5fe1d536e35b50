/*
 * Tests the client login table and the stored network settings against a scratch system database.
 * The fixture points XDG_CONFIG_HOME at a folder under the test data folder, restores the old
 * value afterwards, and creates the cfg and clt tables fresh for each test. The login tests go
 * through StoreClientEntry, which validates and writes, and then check the result with
 * ListClientLogins, ReadClientPassword, CheckClientLogon and direct reads of the clt row. The
 * settings tests round-trip values through the client and server savers and LoadNetworkSettings.
 * ChooseListeningAddress is tested as a pure function of the settings and a list of local
 * addresses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/FixedText.h"
#include "core/Scrambler.h"
#include "core/SecretStore.h"
#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/ScopedDatabases.h"
#include "db/Settings.h"
#include "net/NetworkSettings.h"
#include "support/TestDataFolder.h"

namespace mv {
namespace {

class NetworkSettingsTest : public ::testing::Test {
 protected:
  // The old XDG_CONFIG_HOME is copied into savedXdg_ before setenv runs, because setenv may
  // overwrite the memory getenv returned. hadXdg_ keeps "unset" apart from "set to empty", so
  // TearDown can restore either case exactly.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadXdg_ = old != nullptr;
    savedXdg_ = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", (folder_.Path() + "config").c_str(), 1);
    // Both tables are created in SystemDb after the environment is redirected, so every test
    // starts with an empty login table.
    test::Create(SystemDb, TABLE_CFG);
    test::Create(SystemDb, TABLE_CLT);
  }
  void TearDown() override {
    if (hadXdg_) {
      setenv("XDG_CONFIG_HOME", savedXdg_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  // The clt row of a user as the table holds it.
  ClientLogin StoredRow(const std::string& user) {
    // Only the user key is filled before cbchain looks the row up, and the lookup ignores case:
    // "carol" finds the row stored as "Carol". A failed lookup is only reported through EXPECT_EQ
    // with the error text, and the zeroed row is still returned, so callers then see empty fields.
    LockedLocalHandle local(&SystemDb);
    ClientLogin row{};
    CopyFixedText(row.user, user);
    std::string error;
    EXPECT_EQ(cbchain(nullptr, local.get(), &row, nullptr, 0, &error), 0) << error;
    return row;
  }

  // savedXdg_ and hadXdg_ are written only in SetUp and read only in TearDown.
  test::TestDataFolder folder_;
  test::ScopedDatabases databases_;
  std::string savedXdg_;
  bool hadXdg_ = false;
};

// One valid user is stored first so that the duplicate rule has something to match. Every case
// must be refused with the exact message, title and field. The final checks prove that no refused
// entry changed the table.
TEST_F(NetworkSettingsTest, ClientMaintenanceRefusesWhatItsRulesForbid) {
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "alice", "secret1").has_value());
  const struct {
    bool isNew;
    const char* user;
    const char* password;
    const char* text;
    const char* title;
    const char* field;
  } cases[] = {
      {true, "", "secret1", "A User entry is required.", "User Required", "user"},
      {true, "    ", "secret1", "A User entry is required.", "User Required", "user"},
      {true, "abcd", "secret1", "User entries must be at least 5 characters in length.", "User Length",
       "user"},
      {true, "abcd   ", "secret1", "User entries must be at least 5 characters in length.", "User Length",
       "user"},
      {true, "ALICE", "secret1", "The entered User already exists.", "User Exists", "user"},
      {true, "bobby", "", "A Password entry is required.", "Password Required", "password"},
      {true, "bobby", "1234  ", "Password entries must be at least 5 characters in length.",
       "Password Length", "password"},
      {true, "bobby", "abc`de", "The character '`' is not allowed in the password entry.",
       "Invalid Character", "password"},
      {false, "alice", "abc", "Password entries must be at least 5 characters in length.", "Password Length",
       "password"},
  };
  for (const auto& c : cases) {
    // "ALICE" shows that the existence check ignores case. "abcd   " and "1234  " show that
    // trailing blanks do not count toward the 5-character minimum. The last case, with isNew
    // false, shows that editing an existing user still applies the password length rule.
    const auto refusal = StoreClientEntry(&SystemDb, c.isNew, c.user, c.password);
    ASSERT_TRUE(refusal.has_value()) << c.user << "/" << c.password;
    EXPECT_EQ(refusal->Text, c.text);
    EXPECT_EQ(refusal->Title, c.title);
    EXPECT_EQ(refusal->Field, c.field);
  }
  EXPECT_EQ(ListClientLogins(&SystemDb), std::vector<std::string>{"alice"});
  EXPECT_EQ(ReadClientPassword(&SystemDb, "alice"), "secret1");
}

TEST_F(NetworkSettingsTest, PasswordsAreStoredEncryptedAndScrambledOnesAreConverted) {
  // The password holds a blank, which becomes "_" in the stored form.
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "Carol", "my pass").has_value());
  ClientLogin row = StoredRow("carol");
  EXPECT_EQ(FixedText(row.user), "Carol");
  std::string stored(FixedText(row.pass));
  ASSERT_TRUE(IsEncryptedSecret(stored)) << stored;
  // Nothing in the row gives the password without the user's key file.
  std::string scrambled = "my_pass";
  // ScrambleText produces the text an older program would have written with the user as key, so
  // the encrypted text can be checked not to contain that form either.
  ASSERT_EQ(ScrambleText(0, scrambled, "Carol"), 0);
  // (The whole password is looked for: a short piece of it turns up in the random-looking text
  // by chance now and then.)
  EXPECT_EQ(stored.find("my_pass"), std::string::npos);
  EXPECT_EQ(stored.find("my pass"), std::string::npos);
  EXPECT_EQ(stored.find(scrambled), std::string::npos);
  std::string plain;
  // Decryption gives "my_pass", the logon form, which is why CheckClientLogon is given the
  // underscore version.
  ASSERT_EQ(DecryptSecret(stored, &plain), 0);
  EXPECT_EQ(plain, "my_pass");  // stored as the logon record carries it: "_" for a blank
  EXPECT_EQ(CheckClientLogon(&SystemDb, "carol", "my_pass"), 1);

  // A new password of an existing user replaces the old one, under the stored name's case.
  ASSERT_FALSE(StoreClientEntry(&SystemDb, false, "Carol", "other1").has_value());
  EXPECT_EQ(ReadClientPassword(&SystemDb, "Carol"), "other1");
  EXPECT_EQ(ListClientLogins(&SystemDb).size(), 1u);

  // A row an older program wrote, scrambled with its user as key, logs on as before and is
  // rewritten encrypted by the conversion, which leaves encrypted rows alone.
  {
    // The old-style row is written with cbinsert directly, bypassing StoreClientEntry, so its
    // password field stays in scrambled form.
    LockedLocalHandle local(&SystemDb);
    ClientLogin old{};
    CopyFixedText(old.user, "Dave1");
    std::string pass = "old_secret";
    ASSERT_EQ(ScrambleText(0, pass, "Dave1"), 0);
    CopyFixedText(old.pass, pass);
    std::string error;
    ASSERT_EQ(cbinsert(nullptr, local.get(), &old, &error), 0) << error;
  }
  EXPECT_EQ(CheckClientLogon(&SystemDb, "dave1", "old_secret"), 1);
  // Carol's encrypted text is kept so that byte equality after the conversion shows that the
  // already-encrypted row was left alone.
  const std::string carolBefore(FixedText(StoredRow("carol").pass));
  EXPECT_EQ(ConvertClientPasswords(&SystemDb), 0);
  EXPECT_TRUE(IsEncryptedSecret(FixedText(StoredRow("dave1").pass)));
  EXPECT_EQ(FixedText(StoredRow("carol").pass), carolBefore);
  // The user name is matched without regard to case, but a password differing only in the case of
  // its last letter is rejected.
  EXPECT_EQ(CheckClientLogon(&SystemDb, "DAVE1", "old_secret"), 1);
  EXPECT_EQ(CheckClientLogon(&SystemDb, "dave1", "old_secreT"), 0);
  EXPECT_EQ(ReadClientPassword(&SystemDb, "dave1"), "old_secret");
}

// The users are stored out of order, so the sorted listing is produced by ListClientLogins and not
// by insertion order.
TEST_F(NetworkSettingsTest, UsersAreListedSortedAndDeleted) {
  for (const char* user : {"zebra", "Alpha", "mike1", "bravo"})
    ASSERT_FALSE(StoreClientEntry(&SystemDb, true, user, "secret1").has_value()) << user;
  EXPECT_EQ(ListClientLogins(&SystemDb), (std::vector<std::string>{"Alpha", "bravo", "mike1", "zebra"}));
  std::string error;
  ASSERT_EQ(DeleteClientLogin(&SystemDb, "mike1", &error), 0) << error;
  EXPECT_EQ(ListClientLogins(&SystemDb), (std::vector<std::string>{"Alpha", "bravo", "zebra"}));
  // After the delete, both the existence check (asked in upper case) and the password read find
  // nothing.
  EXPECT_EQ(ClientLoginExists(&SystemDb, "MIKE1"), 0);
  EXPECT_EQ(ReadClientPassword(&SystemDb, "mike1"), std::nullopt);
}

// A logon succeeds only on a whole-password match: a prefix, a longer text, an empty password, an
// unknown user and an empty user are all refused. "bob smith" was stored with blanks, yet only its
// underscore form logs on.
TEST_F(NetworkSettingsTest, ALogonIsCheckedAgainstTheTable) {
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "alice", "secret1").has_value());
  ASSERT_FALSE(StoreClientEntry(&SystemDb, true, "bob smith", "two words").has_value());
  const struct {
    const char* user;
    const char* password;
    int accepted;
  } cases[] = {
      {"alice", "secret1", 1},       {"ALICE", "secret1", 1},
      {"alice", "Secret1", 0},       {"alice", "secret", 0},
      {"alice", "secret12", 0},      {"alice", "", 0},
      {"nobody", "secret1", 0},      {"", "", 0},
      {"bob_smith", "two_words", 1}, {"bob_smith", "two words", 0},  // a logon record never carries a blank
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckClientLogon(&SystemDb, c.user, c.password), c.accepted) << c.user << "/" << c.password;
}

// A password saved by an older data folder in plain text is read back unchanged.
// SaveClientSettings then rewrites it encrypted, and the decrypted value still loads as "plain12".
TEST_F(NetworkSettingsTest, TheClientPasswordIsStoredEncryptedAndAnOlderPlainOneIsRewritten) {
  // An older data folder holds the password as typed.
  EXPECT_EQ(PutSettingString(&SystemDb, SETTING_CLIENT_PASSWORD, 0, "plain12"), 0);
  NetworkSettings s = LoadNetworkSettings(&SystemDb);
  EXPECT_EQ(s.ClientPassword, "plain12");

  s.ClientUser = "alice";
  s.ClientAddress = "10.0.0.5";
  s.ClientAddressStatic = 1;
  s.ClientPort = 4321;
  s.ClientType = 2;
  s.ConnectionTimes = 2;
  s.TimedMinutes = 15;
  s.Descriptions = 1;
  s.Results = 2;
  s.ClientProcessing = 1;
  // Every client field is given a value other than its default, so the reload below proves each
  // one was written and read back.
  ASSERT_EQ(SaveClientSettings(&SystemDb, s), 0);
  std::string stored;
  GetSettingString(&SystemDb, SETTING_CLIENT_PASSWORD, 0, &stored);
  EXPECT_TRUE(IsEncryptedSecret(stored)) << stored;
  EXPECT_EQ(stored.find("plain12"), std::string::npos);

  const NetworkSettings back = LoadNetworkSettings(&SystemDb);
  EXPECT_EQ(back.ClientPassword, "plain12");
  EXPECT_EQ(back.ClientUser, "alice");
  EXPECT_EQ(back.ClientAddress, "10.0.0.5");
  EXPECT_EQ(back.ClientAddressStatic, 1);
  EXPECT_EQ(back.ClientPort, 4321);
  EXPECT_EQ(back.ClientType, 2);
  EXPECT_EQ(back.ConnectionTimes, 2);
  EXPECT_EQ(back.TimedMinutes, 15);
  EXPECT_EQ(back.Descriptions, 1);
  EXPECT_EQ(back.Results, 2);
  EXPECT_EQ(back.ClientProcessing, 1);
  // The server's settings are not the client dialog's.
  EXPECT_EQ(GetSettingInt(&SystemDb, SETTING_SERVER_PORT, 0), 0);
}

// SaveServerSettings writes only the server fields: the ClientPort of 99 set here is not stored,
// so it loads as 0. MaskPassword has its own saver, SaveMaskPassword.
TEST_F(NetworkSettingsTest, TheServerSettingsAreStoredByThemselves) {
  NetworkSettings s;
  s.ServerAddressStatic = 1;
  s.ServerAddress = "192.168.1.20";
  s.ServerPort = 7000;
  s.ClientPort = 99;  // not the server dialog's
  ASSERT_EQ(SaveServerSettings(&SystemDb, s), 0);
  const NetworkSettings back = LoadNetworkSettings(&SystemDb);
  EXPECT_EQ(back.ServerAddressStatic, 1);
  EXPECT_EQ(back.ServerAddress, "192.168.1.20");
  EXPECT_EQ(back.ServerPort, 7000);
  EXPECT_EQ(back.ClientPort, 0);
  ASSERT_EQ(SaveMaskPassword(&SystemDb, 1), 0);
  EXPECT_EQ(LoadNetworkSettings(&SystemDb).MaskPassword, 1);
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

TEST(NetworkListeningChoice, TheServerButtonAsksOnlyWhenItMust) {
  const std::vector<std::string> none, one = {"192.168.1.5"}, two = {"192.168.1.5", "10.0.0.2"};
  const struct {
    int32_t isStatic;
    const char* stored;
    int32_t port;
    const std::vector<std::string>* local;
    ListeningChoice choice;
    const char* address;
  } cases[] = {
      {0, "", 7000, &one, ListeningChoice::Use, "192.168.1.5"},  // one address and a port: at once
      {0, "", 0, &one, ListeningChoice::Ask, ""},                // no port: asked
      {0, "", 7000, &two, ListeningChoice::Ask, ""},             // two addresses: asked
      {0, "", 7000, &none, ListeningChoice::NoAddress, ""},      // nothing to listen on
      {1, "10.0.0.2", 7000, &two, ListeningChoice::Use, "10.0.0.2"},
      {1, "10.9.9.9", 7000, &none, ListeningChoice::Use, "10.9.9.9"},  // static: as stored
      {1, "", 7000, &two, ListeningChoice::Use, "192.168.1.5"},        // static but empty: never 0.0.0.0
      {1, "", 7000, &none, ListeningChoice::NoAddress, ""},
  };
  for (const auto& c : cases) {
    NetworkSettings s;
    s.ServerAddressStatic = c.isStatic;
    s.ServerAddress = c.stored;
    s.ServerPort = c.port;
    std::string address;
    EXPECT_EQ(ChooseListeningAddress(s, *c.local, address), c.choice) << c.stored << " " << c.local->size();
    EXPECT_EQ(address, c.address);
  }
}

}  // namespace
}  // namespace mv
