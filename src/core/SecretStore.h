// Secrets kept in settings (mail and upload passwords): encrypted with libsodium's secretbox
// under a key of the user's own, kept in $XDG_CONFIG_HOME/Morvelandium/secret.key (default
// ~/.config), a file of mode 0600 made at the first use. A stored secret is a text
// "sb1:" + base64 of nonce and box, so it fits a text setting and means nothing without the
// key file; copies of the data folder carry no readable secret.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// The encrypted text of a secret; empty for an empty secret. 1 (out untouched) when the key
// cannot be read or made.
int EncryptSecret(std::string_view plain, std::string* out);
// 0 and the secret; 1 when the text is not an encrypted secret of this user (another key, a
// damaged text, or a text that was never encrypted).
[[nodiscard]] int DecryptSecret(std::string_view stored, std::string* plain);
// Whether a stored text has the form of an encrypted secret.
bool IsEncryptedSecret(std::string_view stored);
// Overwrites a secret's bytes and empties it, so that its memory never holds it once freed.
void WipeSecret(std::string& text);
// The plain secret of a stored setting text: an encrypted secret, or the scrambled text an
// older data folder holds (`key`, the user name, unscrambles it). Empty when it cannot be read.
// The stored text is wiped.
std::string RevealStoredSecret(std::string stored, std::string_view key);
// The key file (for tests that point XDG_CONFIG_HOME elsewhere).
std::string SecretKeyPath();

}  // namespace mv
