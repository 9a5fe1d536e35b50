// Deleting the results of setups in every Results Database. A Results Database is a real
// sub-folder (never a link) of the results folder that holds table itr; its Detailed Analysis
// folders are DA_Long/<result ident>/ and DA_Short/<result ident>/. Paths are built only from
// the folder names found in the listing and from integers, and every step below the results
// folder refuses to pass through a symbolic link: a link inside a Detailed Analysis folder is
// removed as a link, and what it points to is left alone.
//
// Both deletions hold the database lock for the whole walk, report nothing themselves (a
// folder that cannot be removed is passed over; table failures are reported by the table
// layer) and may run on any thread; the window hooks they call post to the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/LinkList.h"
#include "core/MessageBox.h"

namespace mv {

// What the window layer does for a deletion: close the Detailed Analysis windows (long, short
// and Multi-System) of one result, and let every open Results Listing rebuild its rows. Either
// may be empty. The main window installs the first while it exists, the Results Listing the
// second.
struct ResultDeletionHooks {
  std::function<void(int32_t resultIdent)> closeDetailAnalysisWindows;
  std::function<void()> rebuildResultsListings;
};
// Installs the hooks (empty members: nothing is done); returns the previous ones.
ResultDeletionHooks SetResultDeletionHooks(ResultDeletionHooks hooks);
ResultDeletionHooks GetResultDeletionHooks();

// One setup whose results DeleteStrategyResults deletes; with keepProtected non-zero the rows
// marked nondelete "Y" stay.
struct ResultDeletePair {
  int32_t setupIdent = 0;
  int32_t keepProtected = 0;
};

// The Results Database folders of the results folder (ResultsPath), each ending in "/", in
// name order: real sub-folders holding a file itr.dbf (found without regard to case). A folder
// whose table file is there only in another letter case (a copy from Windows) is logged and
// left out, since the table layer opens the lower-case name.
std::vector<std::string> ListResultsDatabaseFolders();

// Deletes every result row of the setup (str_ident = setupIdent) in every Results Database,
// each row's Detailed Analysis windows and folders first. Returns 0.
int DeleteResultsOfSetup(WindowHandle owner, int32_t setupIdent);
// Deletes, in every Results Database, the result rows of several setups in one physical walk
// of each itr table: the first pair naming a row's str_ident decides; rows of no pair stay.
// Closes no windows. Returns 0.
int DeleteStrategyResults(WindowHandle owner, const std::vector<ResultDeletePair>& pairs);
// The same with the pairs in a LinkList of two ints each (setupIdent, keepProtected).
int DeleteStrategyResults(WindowHandle owner, LinkList* pairs);

// Removes root/<a>/<b>/... : each name is one path component (no "/", not "." or ".."), and
// none of them is followed when it is a link. A last component that is a folder is removed
// with the files and links directly in it; one that is a file or a link is unlinked. 0 when
// removed or absent, 1 when something could not be removed or a name was refused.
int RemoveBeneath(const std::string& root, const std::vector<std::string>& names);
// Removes the files and links directly in the folder root/<a>/<b>/... (each name one path
// component, none followed when it is a link), except those `keep` accepts; sub-folders stay.
// 0 when every such entry went or the folder is absent, 1 when one stayed or a name was refused.
int RemoveFilesBeneath(const std::string& root, const std::vector<std::string>& names,
                       const std::function<bool(const std::string&)>& keep);

}  // namespace mv
