/*
 * Finds a waiting program update in the common folder's Updates/, checks each update archive
 * against its detached libsodium signature, and starts the installer. OfferPendingUpdate drives
 * the order: HasPendingUpdate, then the user's confirmation, then VerifyUpdateSignatures with
 * Common.ini's UpdatePublicKey, then StartProgram. Once the box is shown, every path that does not
 * start the installer deletes the Updates folder, so a refused or failed update is not offered
 * again. The one exception is a box closed by a termination signal.
 */
#include "shell/ProgramUpdate.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/AppState.h"
#include "core/DataFolder.h"
#include "core/EventSink.h"
#include "core/Files.h"
#include "core/Folders.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"

namespace mv {

const char* const kUpgradeLaunchCode = "731940562";

namespace {

std::vector<std::string> UpdateZipNames(const std::string& folder) {
  std::vector<std::string> names;
  FileFind find;
  // FileFindFirst and FileFindNext return 0 while a file is found, and the loop stops at the first
  // other value.
  for (int r = FileFindFirst(folder + "*.zip", find, FIND_FILES); r == 0; r = FileFindNext(find)) {
    // Compared with case: "MVUPDATE1.zip" is no update.
    if (std::string_view(find.name).starts_with("mvupdate")) names.push_back(find.name);
  }
  FileFindClose(find);
  return names;
}

bool ReadBytes(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // An empty file reads as success with no bytes; only a failed open or a read error fails.
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// Removes the waiting update (links inside are removed, never followed).
void RemoveUpdates(const std::string& folder) { RemoveFolderRecursive(folder); }

}  // namespace

int HasPendingUpdate() {
  const std::string folder = GetCommonFolder() + "Updates/";
  // A missing or non-numeric Status reads as 0 through atoi, so archives without a status.ini are
  // not pending.
  if (std::atoi(ReadIniValue(folder + "status.ini", "Main", "Status").c_str()) == 0) return 0;
  return UpdateZipNames(folder).empty() ? 0 : 1;
}

int VerifyUpdateSignatures(const std::string& updatesFolder, const std::string& publicKeyHex, std::string* problem) {
  auto fail = [problem](std::string text) {
    if (problem) *problem = std::move(text);
    return 1;
  };
  if (sodium_init() < 0) return fail("the signature library could not be started");
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
  size_t keyLength = 0;
  // The key must be exactly 64 hex digits, two per key byte. The text length and the decoded
  // length together refuse shorter, longer or non-hex text.
  if (publicKeyHex.size() != 2 * sizeof key ||
      sodium_hex2bin(key, sizeof key, publicKeyHex.data(), publicKeyHex.size(), nullptr, &keyLength, nullptr) != 0 ||
      keyLength != sizeof key) {
    return fail("no valid update key is set (Common.ini UpdatePublicKey)");
  }
  const std::vector<std::string> names = UpdateZipNames(updatesFolder);
  if (names.empty()) return fail("no update file");
  // Every archive must pass; the first one that fails ends the check with its name in the problem
  // text.
  for (const std::string& name : names) {
    std::vector<unsigned char> content, signature;
    if (!ReadBytes(updatesFolder + name, content)) return fail(name + " cannot be read");
    if (!ReadBytes(updatesFolder + name + ".sig", signature) || signature.size() != crypto_sign_BYTES) {
      return fail(name + " has no signature");
    }
    if (crypto_sign_verify_detached(signature.data(), content.data(), content.size(), key) != 0) {
      return fail(name + " is not signed by the update key");
    }
  }
  return 0;
}

int OfferPendingUpdate() {
  if (!HasPendingUpdate()) return 0;
  const std::string folder = GetCommonFolder() + "Updates/";
  if (ShowMessageBox(nullptr, "Morvelandium will now close as a program update is installed.", "Installing Update",
                     MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
    // A termination signal closes the box without the user's Cancel: the update stays for the
    // next start.
    if (TerminationSignal.load() == 0) RemoveUpdates(folder);
    return 0;
  }
  std::string problem;
  if (VerifyUpdateSignatures(folder, ReadCommonIniValue("Morvelandium", "UpdatePublicKey"), &problem) != 0) {
    LogEvent(EVENT_ERROR, "Program update refused: " + problem);
  } else if (StartProgram({FindInstallerProgram(), kUpgradeLaunchCode}) == 0) {
    return 1;
  }
  RemoveUpdates(folder);
  ShowMessageBox(nullptr,
                 "Morvelandium could not properly launch the upgrade program. To complete the upgrade, please "
                 "download and run a manual upgrade from the Morvelandium website.",
                 "Upgrade Error", MB_OK | MB_ICONWARNING);
  return 0;
}

}  // namespace mv
