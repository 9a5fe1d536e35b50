/*
 * Checks the enciphered records of the instance logon: the version field, the fixed permutation of
 * a 250-character record, the random filler characters, and the connect reply and logon record,
 * each built and then decoded. BuildConnectReply makes the server's record together with a session
 * key that differs from call to call. BuildLogonRecord needs that key, and DecodeLogonRecord
 * accepts the logon record only with the same key. The decoders return 0 on success and 1 on
 * refusal, and in the cases tried here a refused decode leaves its output fields as they were. The
 * last test sends both records through message text, as the protocol does, over many random draws.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/Scrambler.h"
#include "net/InstanceRecords.h"
#include "net/NetMessage.h"

namespace mv {
namespace {

// A fixed identity for the builders: its version 4.0.5 is why the decoded records below read 4.05.
InstanceIdentity RecordsSelf(const std::string& name, int32_t number) {
  InstanceIdentity self;
  self.Id = "Main";
  self.Code = "desk";
  self.Version = "4.0.5";
  self.DatabaseName = name;
  self.DatabaseNumber = number;
  return self;
}

TEST(InstanceRecords, TheVersionFieldDropsThePointsAndReadsAsTwoAndTwoDigits) {
  const struct {
    const char* version;
    const char* field;
    double read;
  } cases[] = {{"4.0.5", " 405", 4.05}, {"12.3.45", "1234", 12.34}, {"1.10", " 110", 1.10}};
  // The points are dropped and the digits kept to four characters, padded with a blank on the
  // left. So 4.0.5 gives 405, written " 405", and 12.3.45 gives 12345, cut to 1234. Reading splits
  // the four characters two and two, so 1234 reads 12.34.
  for (const auto& c : cases) {
    EXPECT_EQ(InstanceVersionField(c.version), c.field) << c.version;
    EXPECT_DOUBLE_EQ(ReadInstanceVersionField(c.field), c.read) << c.version;
  }
  // A deciphered record holds "_" where the builder put blanks.
  EXPECT_DOUBLE_EQ(ReadInstanceVersionField("_405"), 4.05);
}

TEST(InstanceRecords, ThePermutationIsOneFixedReorderingAndBackwardUndoesIt) {
  std::string text;
  // 250 distinct characters, one record's length, so any moved position shows and the set check
  // below proves that none is lost or doubled.
  for (int i = 0; i < 250; ++i) text += static_cast<char>(i + 1);
  std::string moved = text;
  PermuteLogonRecord(moved, 1);
  EXPECT_NE(moved, text);
  EXPECT_EQ(std::set<char>(moved.begin(), moved.end()).size(), 250u);  // every character once
  std::string again = text;
  PermuteLogonRecord(again, 1);
  EXPECT_EQ(again, moved);  // the same table every time
  // Direction 0 undoes direction 1 and brings back the original text.
  PermuteLogonRecord(moved, 0);
  EXPECT_EQ(moved, text);
  // A text shorter than a record is left as it is.
  std::string shortText = "abc";
  PermuteLogonRecord(shortText, 1);
  EXPECT_EQ(shortText, "abc");
}

// The count check below requires this alphabet to hold a tilde, which the random draws leave out.
TEST(InstanceRecords, RandomCharactersComeFromTheAlphabetWithoutTilde) {
  std::string alphabet;
  GetScrambleAlphabet(INSTANCE_SCRAMBLE_TYPE, alphabet);
  const std::string a = InstanceRandomCharacters(5000);
  ASSERT_EQ(a.size(), 5000u);
  std::set<char> seen;
  for (char c : a) {
    EXPECT_NE(alphabet.find(c), std::string::npos) << c;
    EXPECT_NE(c, '~');
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), alphabet.size() - 1);  // every other character turns up in 5,000 draws
  // Two draws of 100 characters differ, so the output is not one fixed sequence.
  EXPECT_NE(InstanceRandomCharacters(100), InstanceRandomCharacters(100));
}

TEST(InstanceRecords, AConnectReplyCarriesTheSessionKeyAndTheServersDatabase) {
  std::string record, key;
  // The record is 250 characters and the key 100.
  ASSERT_EQ(BuildConnectReply(RecordsSelf("Main Results", 12345), record, key), 0);
  ASSERT_EQ(record.size(), 250u);
  ASSERT_EQ(key.size(), 100u);
  EXPECT_EQ(record.find(' '), std::string::npos);
  EXPECT_EQ(record.find('\0'), std::string::npos);
  // The session key is not readable in the enciphered record.
  EXPECT_EQ(record.find(key.substr(0, 20)), std::string::npos);

  ConnectReplyFields fields;
  ASSERT_EQ(DecodeConnectReply(record, fields), 0);
  EXPECT_EQ(fields.SessionKey, key);
  // The server id comes back as 7 characters, the first four being the identity's Id.
  EXPECT_EQ(fields.ServerId.size(), 7u);
  EXPECT_EQ(fields.ServerId.substr(0, 4), "Main");
  EXPECT_DOUBLE_EQ(fields.Version, 4.05);
  EXPECT_EQ(fields.DatabaseName, "Main_Results");  // blanks travel as "_"
  EXPECT_EQ(fields.DatabaseNumber, 12345);         // fewer than 9 digits: the number, not 0

  // Two replies carry two different keys.
  std::string record2, key2;
  ASSERT_EQ(BuildConnectReply(RecordsSelf("Main Results", 12345), record2, key2), 0);
  EXPECT_NE(key, key2);
}

TEST(InstanceRecords, ARecordThatIsNotAConnectRecordIsRefused) {
  std::string record, key;
  ASSERT_EQ(BuildConnectReply(RecordsSelf("db", 1), record, key), 0);
  std::string logon;
  ASSERT_EQ(BuildLogonRecord(RecordsSelf("db", 1), "alice", "secret1", key, logon), 0);
  // An empty text, records one character short or long, 250 letters A, and a logon record, which
  // has the right length but is not a connect record.
  const std::string cases[] = {"", record.substr(0, 249), record + "x", std::string(250, 'A'), logon};
  for (const std::string& text : cases) {
    ConnectReplyFields fields;
    fields.SessionKey = "untouched";
    // A refused record returns 1 and writes nothing, so the preset key must survive.
    EXPECT_EQ(DecodeConnectReply(text, fields), 1) << text.size();
    EXPECT_EQ(fields.SessionKey, "untouched");
  }
}

TEST(InstanceRecords, ALogonRecordDecodesOnlyWithItsSessionKey) {
  std::string connect, key;
  ASSERT_EQ(BuildConnectReply(RecordsSelf("server", 7), connect, key), 0);
  std::string record;
  // The client's name holds a blank, its number has nine digits, and the password is longer than
  // the 15 characters a record keeps.
  ASSERT_EQ(
      BuildLogonRecord(RecordsSelf("Client Db", 987654321), "ab cd", "pass word longer than 15", key, record),
      0);
  ASSERT_EQ(record.size(), 250u);
  EXPECT_EQ(record.find("ab_cd"), std::string::npos);  // the user is not readable on the wire

  LogonRecordFields fields;
  ASSERT_EQ(DecodeLogonRecord(record, key, fields), 0);
  EXPECT_EQ(fields.User, "ab_cd");
  EXPECT_EQ(fields.Password, "pass_word_longe");  // cut to 15 characters
  EXPECT_DOUBLE_EQ(fields.Version, 4.05);
  EXPECT_EQ(fields.ClientId.size(), 7u);
  // The client code comes back as 20 characters, although the identity's code has four.
  EXPECT_EQ(fields.ClientCode.size(), 20u);
  EXPECT_EQ(fields.DatabaseName, "Client_Db");
  EXPECT_EQ(fields.DatabaseNumber, 987654321);

  std::string otherKey, otherConnect;
  ASSERT_EQ(BuildConnectReply(RecordsSelf("server", 7), otherConnect, otherKey), 0);
  const struct {
    std::string text;
    std::string key;
  } refused[] = {{record, otherKey}, {record, ""}, {record.substr(1), key}, {connect, key}};
  // All four are refused: a key from another reply, an empty key, a record one character short,
  // and the connect record with the right key. In each case the user stays empty.
  for (const auto& r : refused) {
    LogonRecordFields out;
    EXPECT_EQ(DecodeLogonRecord(r.text, r.key, out), 1);
    EXPECT_TRUE(out.User.empty());
  }
  std::string none;
  // Without a session key no logon record is built, and the call returns 1.
  EXPECT_EQ(BuildLogonRecord(RecordsSelf("x", 1), "alice", "secret1", "", none), 1);
}

TEST(InstanceRecords, ANameWithCharactersTheScramblerLacksStillTravels) {
  std::string record, key;
  // The two UTF-8 bytes of the accented letter and the backtick each come back as one underscore.
  ASSERT_EQ(BuildConnectReply(RecordsSelf("R\xC3\xA9sultats`1", 5), record, key), 0);
  ConnectReplyFields fields;
  ASSERT_EQ(DecodeConnectReply(record, fields), 0);
  EXPECT_EQ(fields.DatabaseName, "R__sultats_1");
  EXPECT_EQ(fields.DatabaseNumber, 5);
}

TEST(InstanceRecords, EveryRandomDrawCarriesTheLogonThroughItsMessages) {
  // The session key and the filling are random, and the enciphered records may begin and end
  // with a double quote: each must reach the peer whole inside its message, as on the wire.
  auto carried = [](const char* head, const char* name, const std::string& record) {
    // The record is written into a message after its head, the message's text is parsed into a
    // second message, and the field is read back from it, as a peer would.
    NetMessage sent;
    NetMessageSetText(sent, head);
    EXPECT_EQ(NetMessageAddField(sent, name, record), 0);
    NetMessage received;
    NetMessageSetText(received, sent.Text);
    std::string out;
    NetMessageGetField(received, name, out);
    return out;
  };
  int lost = 0, refused = 0;
  // 20,000 draws, so that rare records, such as those beginning or ending in a quote, are met.
  for (int i = 0; i < 20000; ++i) {
    std::string connect, key;
    ASSERT_EQ(BuildConnectReply(RecordsSelf("ServerDb", 1111), connect, key), 0);
    const std::string connectBack = carried("3=1001 6=C1", "7", connect);
    ConnectReplyFields server;
    // A record that the round trip changes counts as lost. One that arrives whole but decodes
    // wrong counts as refused.
    if (connectBack != connect || DecodeConnectReply(connectBack, server) != 0) {
      ++lost;
      continue;
    }
    std::string logon;
    ASSERT_EQ(BuildLogonRecord(RecordsSelf("ClientDb", 424242), "alice", "secret1", server.SessionKey, logon), 0);
    const std::string logonBack = carried("3=1002 6=C2", "8", logon);
    LogonRecordFields fields;
    if (logonBack != logon) {
      ++lost;
    } else if (DecodeLogonRecord(logonBack, key, fields) != 0 || fields.User != "alice" ||
               fields.Password != "secret1") {
      ++refused;
    }
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(refused, 0);
}
}  // namespace
}  // namespace mv
