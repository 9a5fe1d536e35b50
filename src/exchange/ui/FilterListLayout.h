// The layout the Import Filtering and Export Filtering lists share: the list of marked items with
// "Check All" and "Uncheck All" beside it and OK, Cancel and Help below; a double-click toggles
// an item's mark.
#pragma once

class QDialog;
class QListWidget;

namespace mv {

// Lays the dialog out around `list`. `checkAllName` and `uncheckAllName` name the two buttons;
// Help opens `helpTopic`; OK and Cancel accept and reject the dialog.
void LayOutFilterList(QDialog* dialog, QListWidget* list, int helpTopic, const char* checkAllName,
                      const char* uncheckAllName);
// Marks every item of the list, or none.
void SetAllFilterMarks(QListWidget* list, bool marked);

}  // namespace mv
