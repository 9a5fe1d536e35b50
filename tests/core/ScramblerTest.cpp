/*
 * Checks that ScrambleText and UnscrambleText, and the single passes ScrambleWithKey and
 * UnscrambleWithKey, turn a text over its type's alphabet from GetScrambleAlphabet into another
 * text of the same length over that alphabet, and back again. A round trip with an empty key must
 * unscramble with the key that BuildDefaultScrambleKey builds. UnscrambleText given an empty key
 * leaves the text as it was. A character outside the alphabet makes a call return nonzero and
 * leaves the text untouched. Fixed outputs pin the mapping, so stored texts keep unscrambling.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Scrambler.h"

namespace mv {
namespace {

// The list covers types 0 to 16, one unlisted positive type and a negative one. The alphabet test
// expects the last two to get the same 93-character alphabet as types 0, 11 and 12.
const std::vector<int> kAllTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99, -1};

// A text of `length` characters of the alphabet, in an order that differs from the alphabet's.
std::string TextOver(const std::string& alphabet, size_t length, size_t seed) {
  std::string text;
  // Mixing i, i squared and the seed keeps the text out of alphabet order and makes it differ with
  // length and key size. The modulo keeps every character inside the alphabet, so scrambling never
  // meets a foreign character.
  for (size_t i = 0; i < length; ++i) text += alphabet[(i * 7 + seed * 13 + i * i) % alphabet.size()];
  return text;
}

// Every alphabet must be free of repeats and hold at most 99 characters. The default key must hold
// 91 distinct characters.
TEST(Scrambler, AlphabetsHaveTheirSizesAndNoRepeats) {
  for (int type : kAllTypes) {
    std::string alphabet;
    GetScrambleAlphabet(type, alphabet);
    EXPECT_EQ(std::set<char>(alphabet.begin(), alphabet.end()).size(), alphabet.size()) << type;
    EXPECT_LE(alphabet.size(), 99u) << type;
    if (type == 1) {
      EXPECT_EQ(alphabet.size(), 36u);
    }
    if (type == 0 || type == 11 || type == 12 || type >= 16 || type < 0) {
      EXPECT_EQ(alphabet.size(), 93u) << type;
    }
  }
  std::string key;
  BuildDefaultScrambleKey(key);
  EXPECT_EQ(key.size(), 91u);
  EXPECT_EQ(std::set<char>(key.begin(), key.end()).size(), 91u);
}

// Only texts of seven or more characters must change when scrambled; shorter ones are not checked
// for change. The 200-character key and the multi-byte key test keys longer than, or outside, the
// alphabet.
TEST(Scrambler, EveryTypeRoundTrips) {
  std::string defaultKey;
  BuildDefaultScrambleKey(defaultKey);
  const std::vector<std::string> keys = {"", "k", "secret key", "\xC3\xA9t\xC3\xA9", std::string(200, 'z')};
  for (int type : kAllTypes) {
    std::string alphabet;
    GetScrambleAlphabet(type, alphabet);
    for (size_t length : {1u, 2u, 7u, 50u, 333u}) {
      for (const std::string& key : keys) {
        const std::string original = TextOver(alphabet, length, length + key.size());
        std::string text = original;
        ASSERT_EQ(ScrambleText(type, text, key), 0) << type;
        EXPECT_EQ(text.size(), original.size());
        for (char c : text) ASSERT_NE(alphabet.find(c), std::string::npos) << type;
        if (length >= 7) {
          EXPECT_NE(text, original) << type;
        }
        ASSERT_EQ(UnscrambleText(type, text, key.empty() ? defaultKey : key), 0);
        EXPECT_EQ(text, original) << "type " << type << " key '" << key << "'";
      }
    }
  }
}

// Type 0 gives back blanks as underscores, so a text with blanks does not come back exactly.
TEST(Scrambler, BlanksComeBackAsUnderscores) {
  std::string text = "my ftp password";
  ASSERT_EQ(ScrambleText(0, text, "key"), 0);
  EXPECT_EQ(text.find(' '), std::string::npos);
  ASSERT_EQ(UnscrambleText(0, text, "key"), 0);
  EXPECT_EQ(text, "my_ftp_password");
}

// Each failing call must return nonzero and leave the text as it was. Type 1 rejects lower case
// and blanks, type 0 rejects a multi-byte UTF-8 character, and "?" is outside the alphabets of
// types 1 and 2.
TEST(Scrambler, ForeignCharactersLeaveTheTextAlone) {
  std::string text = "ABC abc";  // type 1 has neither blanks/underscores nor lower case
  EXPECT_NE(ScrambleText(1, text, "key"), 0);
  EXPECT_EQ(text, "ABC abc");
  text = "caf\xC3\xA9";
  EXPECT_NE(ScrambleText(0, text), 0);
  EXPECT_EQ(text, "caf\xC3\xA9");
  text = "AB?";
  EXPECT_NE(ScrambleWithKey(1, text, "k"), 0);
  EXPECT_EQ(text, "AB?");
  EXPECT_NE(UnscrambleText(2, text, "k"), 0);
  EXPECT_EQ(text, "AB?");
}

// An empty text scrambles to an empty text. The single passes refuse an empty key with a nonzero
// result.
TEST(Scrambler, EmptyTextsAndKeys) {
  std::string text;
  EXPECT_EQ(ScrambleText(0, text, "k"), 0);
  EXPECT_EQ(text, "");
  text = "ABC";
  EXPECT_EQ(UnscrambleText(1, text, ""), 0);
  EXPECT_EQ(text, "ABC");
  EXPECT_NE(ScrambleWithKey(1, text, ""), 0);
  EXPECT_NE(UnscrambleWithKey(1, text, ""), 0);
  EXPECT_EQ(text, "ABC");
}

// A wrong key still returns 0 and yields a different text, so nothing in the result shows that the
// key was wrong.
TEST(Scrambler, SinglePassesInvertEachOther) {
  std::string text = "HELLO2024";
  ASSERT_EQ(ScrambleWithKey(1, text, "a key"), 0);
  EXPECT_NE(text, "HELLO2024");
  ASSERT_EQ(UnscrambleWithKey(1, text, "a key"), 0);
  EXPECT_EQ(text, "HELLO2024");
  // The wrong key does not restore the text.
  std::string other = "HELLO2024";
  EXPECT_EQ(ScrambleText(1, other, "right"), 0);
  EXPECT_EQ(UnscrambleText(1, other, "wrong"), 0);
  EXPECT_NE(other, "HELLO2024");
}

// Texts scrambled by one build must unscramble in every later one: these outputs pin the
// alphabets, the keys and the position term.
TEST(Scrambler, OutputIsStableAcrossBuilds) {
  // These outputs depend on the alphabets, the default key and the position term together;
  // changing any one of them changes the expected strings.
  struct Case {
    int type;
    const char* key;
    const char* plain;
    const char* scrambled;
  } cases[] = {
      {0, "", "my password", "SV~?VA?[[o^"},
      {1, "abc", "HELLO2024", "7KD4PKSS3"},
      {6, "user", "joe@example.com", "O@PF4T5_pJBnzv8"},
  };
  for (const Case& c : cases) {
    std::string text = c.plain;
    ASSERT_EQ(ScrambleText(c.type, text, c.key), 0);
    EXPECT_EQ(text, c.scrambled) << c.type;
  }
}

}  // namespace
}  // namespace mv
