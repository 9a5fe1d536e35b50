// The message text codec: how fields are written and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/NetMessage.h"

namespace mv {
namespace {

// A plain value is written bare. A value holding a blank or a quote, or one like a=b,c, is wrapped
// in quotes with each inner quote doubled, and every case reads back to the exact value.
TEST(NetMessageText, FieldsAreWrittenByTheQuotingRule) {
  struct Case {
    std::string value;
    std::string written;  // the field as it appears in the text
  };
  const std::vector<Case> cases = {
      {"C2", "7=C2"},
      {"Invalid Logon.", "7=\"Invalid Logon.\""},
      {"a=b,c", "7=\"a=b,c\""},
      {"say \"hi\"", "7=\"say \"\"hi\"\"\""},
      {"x\"y", "7=\"x\"\"y\""},
      // Quotes at both ends are part of the value, as in an enciphered record.
      {"\"already quoted\"", "7=\"\"\"already quoted\"\"\""},
      {"\"", "7=\"\"\"\""},
      {"\"a\"\"b\"", "7=\"\"\"a\"\"\"\"b\"\"\""},
      {"a\"\"b", "7=\"a\"\"\"\"b\""},
  };
  for (const Case& c : cases) {
    NetMessage m;
    ASSERT_EQ(NetMessageAddField(m, "7", c.value), 0);
    EXPECT_EQ(m.Text, c.written) << c.value;
    std::string back;
    NetMessageGetField(m, "7", back);
    EXPECT_EQ(back, c.value) << c.value;
  }
}

TEST(NetMessageText, MessageOfTheProtocolReadsAsOnTheWire) {
  NetMessage m;
  EXPECT_EQ(NetMessageAddInt(m, "3", 1002), 0);
  EXPECT_EQ(NetMessageAddField(m, "6", "C2"), 0);
  EXPECT_EQ(NetMessageAddLong(m, "9", 0), 0);
  EXPECT_EQ(NetMessageAddField(m, "11", ""), 0);
  // A zero number, an empty value and a field without a name are all left out of the text, though
  // each add still returns 0.
  EXPECT_EQ(NetMessageAddField(m, "", "x"), 0);
  EXPECT_EQ(NetMessageAddField(m, "10", "Invalid Logon."), 0);
  EXPECT_EQ(m.Text, "3=1002 6=C2 10=\"Invalid Logon.\"");
  int32_t type = 0, refused = 7;
  NetMessageGetInt(m, "3", type);
  // Field 9 was never written, so reading it gives 0 in place of the preset 7.
  NetMessageGetInt(m, "9", refused);
  EXPECT_EQ(type, 1002);
  EXPECT_EQ(refused, 0);

  std::string taken;
  // Take moves the whole text out and leaves the message empty.
  EXPECT_EQ(NetMessageTake(m, taken), 0);
  EXPECT_EQ(taken, "3=1002 6=C2 10=\"Invalid Logon.\"");
  EXPECT_EQ(m.Text, "");
  EXPECT_EQ(NetMessageAddField(m, "6", "S1"), 0);
  EXPECT_EQ(m.Text, "6=S1");  // no leading blank after a take
}

TEST(NetMessageText, NamesMatchOnlyAtTheStartOfAFieldOutsideQuotes) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"76=2 77=15 6=S3", "6", "S3"},
      {"76=2 77=15 6=S3", "7", ""},
      {"10=\"a 7=x\" 3=5", "7", ""},
      {"10=\"a 7=x\" 7=y", "7", "y"},
      {"3=1 x6=2 6=9", "6", "9"},
      {"3=1 6=C12", "6", "C12"},
      {"3=1 6=", "6", ""},
      {"6", "6", ""},
      {"3=1 6=C1\r\n", "6", "C1\r\n"},  // callers remove CR LF first
      {"7=\"unterminated", "7", "unterminated"},
      {"7=a\"b c\"d 8=1", "7", "ab cd"},
      {"", "6", ""},
      {"6=1", "", ""},
  };
  // A name matches only a whole field name at a field's start outside quotes. So x6 is not 6, 7=
  // inside a quoted value is skipped, an unclosed quote reads to the end, and quotes inside a bare
  // value are dropped while the blank between them stays.
  for (const Case& c : cases) {
    NetMessage m;
    NetMessageSetText(m, c.text);
    // The output starts as junk to show that every read, even of a missing field, overwrites it.
    std::string out = "junk";
    NetMessageGetField(m, c.name, out);
    EXPECT_EQ(out, c.value) << c.text << " / " << c.name;
  }
}

TEST(NetMessageText, NumbersAndLimits) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const std::vector<Case> cases = {
      {"3=1002", 1002}, {"3=-5", -5}, {"3=12ab", 12}, {"3=ab", 0},
      {"4=1", 0},       {"3=99999999999", 2147483647},
  };
  // Reading takes the leading digits, gives 0 when there are no digits or no field, and holds an
  // overflowing value at 2147483647.
  for (const Case& c : cases) {
    NetMessage m;
    NetMessageSetText(m, c.text);
    int32_t v = 1;
    NetMessageGetInt(m, "3", v);
    EXPECT_EQ(v, c.value) << c.text;
  }

  NetMessage m;
  NetMessageSetText(m, std::string(6000, 'a'));
  EXPECT_EQ(m.Text.size(), NET_MESSAGE_MAX_TEXT);

  NetMessageClear(m);
  const std::string big(NET_MESSAGE_MAX_TEXT - 3, 'v');
  EXPECT_EQ(NetMessageAddField(m, "1", big), 0);
  // 1= plus NET_MESSAGE_MAX_TEXT-3 characters gives NET_MESSAGE_MAX_TEXT-1, which is still under
  // the limit.
  EXPECT_EQ(m.Text.size(), NET_MESSAGE_MAX_TEXT - 1);
  EXPECT_EQ(NetMessageAddInt(m, "2", 5), 1);  // " 2=5" would pass the limit
  EXPECT_EQ(m.Text.size(), NET_MESSAGE_MAX_TEXT - 1);

  NetMessageSetText(m, "7=abcdef");
  std::string cut;
  // The last argument caps the value read at 3 characters.
  NetMessageGetField(m, "7", cut, 3);
  EXPECT_EQ(cut, "abc");
}

}  // namespace
}  // namespace mv
