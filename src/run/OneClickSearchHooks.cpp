#include "run/OneClickSearchHooks.h"

#include <mutex>
#include <utility>

namespace mv {
namespace {

std::mutex HooksLock;
OneClickSearchHooks Installed;

}  // namespace

void OneClickFieldList::Load(int32_t setupIdent, int32_t type) {
  LinkListClear(Links);
  Rows = ReadOneClickFields(setupIdent, type);
  for (const OneClickField& f : Rows) LinkListAppend(Links, &f, static_cast<int32_t>(sizeof f));
  Use = FindOneClickFieldUse(Links);
  WeightTotal = static_cast<double>(OneClickScoreWeightTotal(Rows.data(), Rows.size()));
}

OneClickSearchHooks SetOneClickSearchHooks(OneClickSearchHooks hooks) {
  std::lock_guard<std::mutex> lock(HooksLock);
  std::swap(Installed, hooks);
  return hooks;
}

OneClickSearchHooks GetOneClickSearchHooks() {
  std::lock_guard<std::mutex> lock(HooksLock);
  return Installed;
}

}  // namespace mv
