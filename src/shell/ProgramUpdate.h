// A program update waiting in the common folder's "Updates/": "status.ini" [Main] Status
// non-zero and a zip file whose name begins with "mvupdate". At start-up, when no other copy
// runs, the user is asked; OK starts the program folder's upgrade program, which applies the
// update, and the program ends.
//
// The update came from the network into a folder the user can write, and the upgrade program
// runs what it holds: it is started only when every "mvupdate*.zip" carries a valid Ed25519
// signature ("<zip>.sig", 64 bytes) by the key of Common.ini [Morvelandium] "UpdatePublicKey"
// (64 hexadecimal digits). An update that does not verify is treated as an upgrade program
// that could not be started: "Updates/" is removed and the user is told. The upgrade program is
// started with an argument vector and the user's own rights.
#pragma once

#include <string>
#include <vector>

namespace mv {

// The only argument the upgrade program accepts.
extern const char* const kUpgradeLaunchCode;

// 1 when an update waits to be installed, else 0.
int HasPendingUpdate();

// 0 when every "mvupdate*.zip" of the folder (ending with "/") is signed by the key (64
// hexadecimal digits); else 1 with the reason in `problem`.
int VerifyUpdateSignatures(const std::string& updatesFolder, const std::string& publicKeyHex, std::string* problem);

// The waiting-update step of the start-up (call only when no other copy runs): asks
// "Installing Update"; on OK verifies the update and starts the upgrade program. 1 when the
// upgrade program was started and the program must end; 0 when the start-up goes on (no update,
// Cancel, or a start that failed, after which "Updates/" is gone).
int OfferPendingUpdate();

}  // namespace mv
