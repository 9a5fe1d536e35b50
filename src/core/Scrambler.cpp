#include "core/Scrambler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace mv {
namespace {

// Type 1: upper-case letters and digits.
constexpr std::string_view kAlphabetType1 = "80643KGI2LPOWM1NQYSXDAZUBRJ579HCEVTF";
// Every type without an alphabet of its own: the printable ASCII characters but "`".
constexpr std::string_view kAlphabetDefault =
    "C#^b@+$%ji=Sxvd2D6\\9m)Ek-[|*\"].>f?_eUHKNVwZn&WlXRP4/oYIy1J{5A!a,h~su(MO3Bg0Tc:r7qL};QG'Ft8<pz";

// The alphabets of types 2 to 10 and 13 to 15.
std::string_view TypeAlphabet(int type) {
  switch (type) {
    case 1: return kAlphabetType1;
    case 2: return "3974165208";                                                       // digits
    case 3: return "VSLEWF3CYXHZT7JDNA_B09G2QU5RI6P1K8MO4";                            // A-Z 0-9 _
    case 4: return "ck6tpoiwajq4g0zle_dvhr3m1xnsf9by58u27";                            // a-z 0-9 _
    case 5: return "J6soYF2PhMky1BUKnH4mSfRrw5gidZObIlvj3T0DAzuxVepX78GNE9cq_CWatQL";  // names
    case 6: return "K@8fcVqmF_CBRMa9py54rvYJ.GTb-0ni6z7LxX3dIOQlke1ZtAjEWoUPwH+DN2Sguhs";  // e-mail
    case 7: return "R4bFaUrIgjSupq3WJkmd0A1/Ost.6NTv9ChP8nGDlEeoQyXBZic5:xz_-KVM2L~wH7Yf";  // hosts
    case 8: return "28,64.95+73_01-";                                                  // numbers
    case 9: return "A3926B_8DFC04517E";                                                // hex
    case 10:
      return "<JK|m^[yY~gzeGZ}jsnv!#&bDda{R57Mk_Hh-8cV:O=o6XF]u%(xT@qArE>`;49)'W$?/2fwLCiQ0IS*\\+l1,p3N.Bt\"PU";
    case 13: return "P8CaDVIGWh9sc*ytJY1%3mlUK$zZuS2&eFjdQwHvTn5B_0RLrx7Xq4gbE#NAOMkio!fp6";
    case 14: return "mHUk_cTX!3BqFSJ:hvYDeMGpfQznIPr(;?Vuto,976yER2aA.x-wKLs4'8)g1dlOZjCi5W0bN";
    case 15:
      return "03~QN@#'BuUIYZgqTsd\"b>i8K.(1aM[\\^C:2V]cj!4vP6mz?A_}Fr,H&%5k=xWD;GweX*`h9<)+nlSo$|-/RyE{Jp7tfOL";
    default: return kAlphabetDefault;
  }
}

// The fixed second key and the two integers of the position term |(j + a)(j - b)|.
constexpr std::string_view kSecondKey = "738192046";
constexpr int64_t kTermA = 3;
constexpr int64_t kTermB = 5;

int64_t Shift(std::string_view key) {
  int64_t sum = 0;
  for (char c : key) sum += std::abs(static_cast<int>(static_cast<signed char>(c)));
  return sum % static_cast<int64_t>(key.size());
}

// The key stream: the key, the key reversed, the key, ... as signed bytes.
int64_t KeyAt(std::string_view key, size_t j) {
  const size_t length = key.size();
  size_t i = j % (2 * length);
  char c = i < length ? key[i] : key[2 * length - 1 - i];
  return static_cast<signed char>(c);
}

int64_t PositionTerm(size_t j) {
  const int64_t p = static_cast<int64_t>(j);
  return std::abs((p + kTermA) * (p - kTermB));
}

// Both passes: every character moves by `sign` x d x (|k + shift| - term) places around the
// alphabet, d being -1 at even and +1 at odd positions.
int Pass(int type, std::string& text, std::string_view key, int sign, bool reverseFirst) {
  if (key.empty()) return 1;
  const std::string_view alphabet = TypeAlphabet(type);
  const int64_t n = static_cast<int64_t>(alphabet.size());
  const int64_t shift = Shift(key);
  std::string work = text;
  if (reverseFirst) std::reverse(work.begin(), work.end());
  for (size_t j = 0; j < work.size(); ++j) {
    size_t g = alphabet.find(work[j]);
    if (g == std::string_view::npos) return 1;
    const int64_t d = (j % 2 == 0) ? -1 : 1;
    const int64_t steps = (std::abs(KeyAt(key, j) + shift) - PositionTerm(j)) % n;
    int64_t moved = (static_cast<int64_t>(g) + sign * d * steps) % n;
    if (moved < 0) moved += n;
    work[j] = alphabet[static_cast<size_t>(moved)];
  }
  if (!reverseFirst) std::reverse(work.begin(), work.end());
  text = std::move(work);
  return 0;
}

}  // namespace

void GetScrambleAlphabet(int type, std::string& out) { out = TypeAlphabet(type); }

void BuildDefaultScrambleKey(std::string& out) {
  // 91 printable characters from a fixed walk through the printable range.
  out.clear();
  for (int i = 0; i < 91; ++i) out += static_cast<char>(33 + (i * 37 + 13) % 94);
}

int ScrambleWithKey(int type, std::string& text, std::string_view key) {
  return Pass(type, text, key, 1, true);
}

int UnscrambleWithKey(int type, std::string& text, std::string_view key) {
  return Pass(type, text, key, -1, false);
}

int ScrambleText(int type, std::string& text, std::string_view key) {
  if (text.empty()) return 0;
  std::string defaultKey;
  if (key.empty()) {
    BuildDefaultScrambleKey(defaultKey);
    key = defaultKey;
  }
  std::string work = text;
  std::replace(work.begin(), work.end(), ' ', '_');
  if (int rc = ScrambleWithKey(type, work, key)) return rc;
  if (int rc = ScrambleWithKey(type, work, kSecondKey)) return rc;
  text = std::move(work);
  return 0;
}

int UnscrambleText(int type, std::string& text, std::string_view key) {
  if (text.empty() || key.empty()) return 0;
  std::string work = text;
  if (int rc = UnscrambleWithKey(type, work, kSecondKey)) return rc;
  if (int rc = UnscrambleWithKey(type, work, key)) return rc;
  text = std::move(work);
  return 0;
}

}  // namespace mv
