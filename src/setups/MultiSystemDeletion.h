// Deleting a Multi-System setup with the member strategies a OneClick search generated for it:
// the Multi-System listing's delete and the clearing of a OneClick search both go through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/MessageBox.h"

namespace mv {

// Whether a member strategy is one a OneClick search generated for that Multi-System: its name
// is the Multi-System's name followed by " #" (letter case ignored, as a member renamed with its
// setup keeps the rest of its name). A strategy a user added as a member is not.
bool IsGeneratedMemberOf(std::string_view strategyName, std::string_view multiSystemName);

// A Multi-System setup that DeleteMultiSystemWithMemberStrategies removed: its ident, its stored
// name and the idents of the generated member strategies deleted with it.
struct DeletedMultiSystem {
  int32_t ident = 0;
  std::string name;
  std::vector<int32_t> memberStrategies;
};

// Deletes the Multi-System setup of that name (letter case ignored), its member rows and the
// member strategies the search generated for it (IsGeneratedMemberOf); a strategy the user added
// as a member keeps its row. 0 with `deleted` filled; 1 when there is no such Multi-System, or 2
// with `error` set when its row could not be deleted (in both cases nothing changed). Failures of
// single member rows are logged by the table layer and the other rows still go. The results are
// left to the caller.
int DeleteMultiSystemWithMemberStrategies(WindowHandle owner, const std::string& name, DeletedMultiSystem* deleted,
                                          std::string* error);

// Deletes the strategy row of that ident; a failure is logged by the table layer.
void DeleteStrategyByIdent(WindowHandle owner, int32_t ident);

}  // namespace mv
