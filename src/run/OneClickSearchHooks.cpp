/*
 * Holds the installed OneClick search hooks; one mutex guards both installing them and copying
 * them out.
 */
#include "run/OneClickSearchHooks.h"

#include <mutex>
#include <utility>

namespace mv {
namespace {

std::mutex HooksLock;
OneClickSearchHooks Installed;

}  // namespace

OneClickSearchHooks SetOneClickSearchHooks(OneClickSearchHooks hooks) {
  std::lock_guard<std::mutex> lock(HooksLock);
  // Swapping leaves the previous hooks in the by-value parameter, which is then returned to the
  // caller.
  std::swap(Installed, hooks);
  return hooks;
}

OneClickSearchHooks GetOneClickSearchHooks() {
  std::lock_guard<std::mutex> lock(HooksLock);
  return Installed;
}

}  // namespace mv
