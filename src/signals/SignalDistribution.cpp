/*
 * Keeps the single installed distributor behind its own mutex, so installing and fetching never
 * overlap, and defines the web-page upload lock. Recipient lists are built here by appending one
 * address at a time.
 */
#include "signals/SignalDistribution.h"

namespace mv {
namespace {

std::mutex DistributorLock;
std::shared_ptr<SignalDistributor>& Installed() {
  static std::shared_ptr<SignalDistributor> distributor;
  return distributor;
}

}  // namespace

std::mutex SignalUploadMutex;

std::shared_ptr<SignalDistributor> SetSignalDistributor(std::shared_ptr<SignalDistributor> distributor) {
  std::lock_guard<std::mutex> hold(DistributorLock);
  // The old pointer is moved out before the new one goes in, so the caller gets back exactly the
  // distributor that was replaced.
  std::shared_ptr<SignalDistributor> previous = std::move(Installed());
  Installed() = std::move(distributor);
  return previous;
}

std::shared_ptr<SignalDistributor> GetSignalDistributor() {
  std::lock_guard<std::mutex> hold(DistributorLock);
  // Returns a copy of the shared pointer, so a caller keeps its distributor alive even if another
  // one is installed meanwhile.
  return Installed();
}

void AppendEmailAddress(std::string& list, std::string_view address, bool dotFiller, bool nbspFiller) {
  if (!list.empty()) list += ';';
  for (char c : address) {
    if (c != '\r' && c != '\n') list += c;
  }
  // The filler marks follow the address and come before the next ";": "a@x" with dot filler, then
  // "b@y", gives "a@x\f;b@y".
  if (dotFiller) list += '\f';
  if (nbspFiller) list += '\v';
}

}  // namespace mv
