/*
 * Encrypts and decrypts setting secrets with libsodium's secretbox under a per-user key file.
 * EncryptSecret and DecryptSecret each fetch the key through LoadKey, which creates the file on
 * first use, and they wipe the key bytes as soon as the box is sealed or opened. A stored secret
 * is the prefix followed by base64 of nonce, MAC and ciphertext, and IsEncryptedSecret recognises
 * it by the prefix alone. RevealStoredSecret uses that prefix to choose between decryption and the
 * older scrambler, then wipes the text it was given.
 */
#include "core/SecretStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/Scrambler.h"

namespace mv {
namespace {

// Marks an encrypted setting text; DecryptSecret strips exactly these characters before decoding.
constexpr std::string_view kPrefix = "sb1:";

std::mutex& KeyMutex() {
  static std::mutex m;
  return m;
}

// Reads the key, making it (mode 0600, created exclusively) when there is none. 0 = done.
int LoadKey(unsigned char key[crypto_secretbox_KEYBYTES]) {
  if (sodium_init() < 0) return 1;
  // The lock spans the lookup and the exclusive create, so two threads of this process cannot both
  // generate a key; with O_EXCL, a key file made by another process at the same moment makes this
  // call fail rather than be overwritten.
  std::lock_guard lock(KeyMutex());
  const std::string path = SecretKeyPath();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // O_NOFOLLOW makes the open fail when the key path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    crypto_secretbox_keygen(key);
    const bool written = ::write(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
    ::close(fd);
    // After a short write the file is removed, so the next call generates a new key instead of
    // failing the length check on a partial file.
    if (!written) {
      ::unlink(path.c_str());
      return 1;
    }
    return 0;
  }
  struct stat st {};
  // An existing key is used only when it is a regular file, owned by the current user, has no
  // group or other permission bits, and yields a full key on the first read.
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                  (st.st_mode & 077) == 0 &&
                  ::read(fd, key, crypto_secretbox_KEYBYTES) == static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
  ::close(fd);
  return ok ? 0 : 1;
}

}  // namespace

std::string SecretKeyPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // Only an absolute XDG_CONFIG_HOME counts; an unset, empty or relative one falls back to HOME
  // plus "/.config".
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/Morvelandium/secret.key";
}

bool IsEncryptedSecret(std::string_view stored) { return stored.substr(0, kPrefix.size()) == kPrefix; }

int EncryptSecret(std::string_view plain, std::string* out) {
  if (plain.empty()) {
    out->clear();
    return 0;
  }
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (LoadKey(key) != 0) return 1;
  // Layout: the nonce first, then the MAC and ciphertext that crypto_secretbox_easy writes behind
  // it; a 10-byte secret gives 24 + 16 + 10 = 50 bytes.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key);
  sodium_memzero(key, sizeof key);
  std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a terminating NUL, so the string is cut back to the text libsodium
  // actually wrote.
  text.resize(std::char_traits<char>::length(text.c_str()));
  *out = std::string(kPrefix) + text;
  return 0;
}

int DecryptSecret(std::string_view stored, std::string* plain) {
  if (!IsEncryptedSecret(stored)) return 1;
  const std::string_view text = stored.substr(kPrefix.size());
  // Base64 always decodes to fewer bytes than its text has characters, so the text length is
  // enough room.
  std::vector<unsigned char> box(text.size());
  size_t length = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return 1;
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (LoadKey(key) != 0) return 1;
  // The check above guarantees the decoded length covers nonce and MAC, so this subtraction cannot
  // wrap.
  std::string result(length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(result.data()),
                                                box.data() + crypto_secretbox_NONCEBYTES,
                                                length - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof key);
  if (failed != 0) return 1;
  *plain = std::move(result);
  return 0;
}

void WipeSecret(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}

std::string RevealStoredSecret(std::string stored, std::string_view key) {
  std::string plain;
  if (IsEncryptedSecret(stored)) {
    if (DecryptSecret(stored, &plain) != 0) WipeSecret(plain);
  } else if (!stored.empty()) {
    plain = stored;
    // A text without the prefix is taken as scrambled with type 0, the scrambler's default
    // alphabet; an unreadable one yields an empty result.
    if (UnscrambleText(0, plain, key) != 0) WipeSecret(plain);
  }
  // The stored text was taken by value, so wiping it here clears this function's own copy.
  WipeSecret(stored);
  return plain;
}

}  // namespace mv
