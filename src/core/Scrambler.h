// The program's reversible text scrambler: a text becomes another text of the same length
// over a chosen alphabet, in two keyed passes. It hides a text from a casual look only; it is
// no protection (anyone with the program can undo it), so secrets are never kept with it
// alone. Its alphabets and keys are fixed for good: texts stored scrambled depend on them.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Scrambles the text in place with the type's alphabet: blanks become "_", then one pass
// with `key` (the built-in default key when `key` is empty), then one with the fixed second
// key. An empty text is left alone. Returns 0, or non-zero (text unchanged) when a character
// is not in the alphabet.
[[nodiscard]] int ScrambleText(int type, std::string& text, std::string_view key = {});
// Undoes ScrambleText with the same type and key (the "_" of former blanks stay). An empty
// text or an empty key leaves the text alone (result 0). Non-zero (text unchanged) when a
// character is not in the alphabet.
[[nodiscard]] int UnscrambleText(int type, std::string& text, std::string_view key);
// One pass. Non-zero, text unchanged, when a character is not in the alphabet or the key
// is empty.
[[nodiscard]] int ScrambleWithKey(int type, std::string& text, std::string_view key);
int UnscrambleWithKey(int type, std::string& text, std::string_view key);
// The characters a text scrambled with this type may hold.
void GetScrambleAlphabet(int type, std::string& out);
// The key ScrambleText uses when given none.
void BuildDefaultScrambleKey(std::string& out);

}  // namespace mv
