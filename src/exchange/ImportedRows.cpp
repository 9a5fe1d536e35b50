/*
 * Translates the file's old idents into local ones through maps filled as earlier lines were read.
 * Also writes the rows an import adds beside an item it already stored in the system database.
 * Each insert holds a LockedLocalHandle for both its probe and its write.
 */
#include "exchange/ImportedRows.h"

#include "db/LocalHandle.h"
#include "db/RecordOps.h"
#include "db/TableHandle.h"

namespace mv {

int32_t MappedImportIdent(const std::map<std::string, int32_t>& map, int32_t old) {
  // An ident of 0 stays 0 without a lookup; the map is keyed by text, so old ident 57 is sought as
  // "57".
  if (old == 0) return 0;
  const auto found = map.find(std::to_string(old));
  return found == map.end() ? 0 : found->second;
}

void InsertAutoSearchLinkUnlessThere(WindowHandle owner, int32_t setup, int32_t rule, const AutoSearchRuleLink& read) {
  LockedLocalHandle local(&SystemDb);
  AutoSearchRuleLink probe{};
  probe.grp_ident = setup;
  probe.com_ident = rule;
  // A zero result from cbchain for the setup and rule key is taken as the link already existing,
  // so nothing is written.
  if (cbchain(owner, local.get(), &probe, nullptr, 0, nullptr) == 0) return;
  AutoSearchRuleLink link{};
  link.grp_ident = setup;
  link.com_ident = rule;
  link.type = read.type;
  link.usage = read.usage;
  (void)cbinsert(owner, local.get(), &link, nullptr);
}

void AppendMultiSystemMember(WindowHandle owner, int32_t setup, int32_t strategy, int32_t sector,
                             const MultiSystemMember& read) {
  LockedLocalHandle local(&SystemDb);
  MultiSystemMember member{};
  member.ident = setup;
  member.str_ident = strategy;
  member.pgp_ident = sector;
  member.priority = read.priority;
  member.ls = read.ls;
  // The first seq whose probe cbchain does not find is taken; with seqs 1, 2 and 4 in use the new
  // member gets 3.
  for (int32_t seq = 1;; ++seq) {
    MultiSystemMember probe{};
    probe.ident = setup;
    probe.seq = seq;
    if (cbchain(owner, local.get(), &probe, nullptr, 0, nullptr) != 0) {
      member.seq = seq;
      break;
    }
  }
  (void)cbinsert(owner, local.get(), &member, nullptr);
}

}  // namespace mv
