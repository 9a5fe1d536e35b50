// The table steps that Import Database and Kitloader share once a record line is read: the
// translation of the file's idents through the maps of the lines before it, and the rows that
// join an item already written (the links of an AutoSearch setup, the members of a Multi-System).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/MessageBox.h"
#include "db/SystemRecords.h"

namespace mv {

// The local ident of an old one, the map keyed by the old ident as text; 0 for 0 and for an
// ident not in the map.
int32_t MappedImportIdent(const std::map<std::string, int32_t>& map, int32_t old);

// Links the AutoSearch setup to the rule with the file's type and usage, unless the two are
// linked already.
void InsertAutoSearchLinkUnlessThere(WindowHandle owner, int32_t setup, int32_t rule, const AutoSearchRuleLink& read);

// Appends a member to the Multi-System at its lowest free seq from 1 up, with the strategy and
// sector given (the local idents) and the file's priority and long/short choice.
void AppendMultiSystemMember(WindowHandle owner, int32_t setup, int32_t strategy, int32_t sector,
                             const MultiSystemMember& read);

}  // namespace mv
