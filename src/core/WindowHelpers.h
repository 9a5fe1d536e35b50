// The window-independent half of the helpers that dialogs and windows share: where a centred
// window goes, which list entry a clamped selection picks, the titles of a listing's Detailed
// Analysis windows, the start name of an open dialog, the files that fill the symbol-list
// and sector-list combo boxes, and where the program's resources lie and how an HTML resource
// is read.
#pragma once

#include <string>
#include <vector>

namespace mv {

struct WindowPoint {
  int x = 0;
  int y = 0;
};

// The top-left corner that puts a window of the given size with its centre on the centre of
// the reference area (integer halves).
WindowPoint CenteredPosition(int refLeft, int refTop, int refWidth, int refHeight, int width,
                             int height);

// The entry that a clamped selection picks: the index, or the last entry when the index lies
// beyond the list; -1 (select nothing) when the list is empty.
int ClampListIndex(int count, int index);

// Titles of the Detailed Analysis windows of listing n, in the order they are looked up:
// "... Short" with the short flag, "... Long" with the long flag, and always "... Multi-System".
std::vector<std::string> DetailAnalysisWindowTitles(int listing, int longFlag, int shortFlag);
// Window class of the Detailed Analysis windows.
inline constexpr const char* kDetailAnalysisWindowClass = "Morvelandium_L2";

// The place a file dialog opens at for `name` (the file or folder chosen last, a pattern such as
// "*.jpg", or nothing): a name with a folder as it is; otherwise the data folder (the home folder
// when there is none) followed by the bare file name or pattern. A dialog given no folder would
// open in the program's working folder, which holds nothing of the user's.
std::string FileDialogStart(const std::string& name);
// The name an open dialog starts with: FileDialogStart of the name, without a pattern ("*...").
std::string OpenDialogStartName(const std::string& name);

// Names of the files that match a folder and wildcard pattern ("/data/Sectors/*.txt", matched
// without regard to case), sorted without regard to case. A missing folder gives none.
std::vector<std::string> ListComboFiles(const std::string& pattern);

// The entry a filled combo box selects: the one equal to `name`, else the first (-1 when
// there are none).
int ComboEntryToSelect(const std::vector<std::string>& entries, const std::string& name);

// The program's resources are files beside it, one per resource number:
// "<program folder><kind>/<number><extension>", kind "html" for HTML texts (".html"),
// "bitmaps" for bitmaps (".xpm") and "icons" for icons (".png").
std::string ProgramResourcePath(const std::string& kind, int number, const std::string& extension);
// The text of the HTML resource of that number with every "<html>" that ends its line and
// every "</html>" removed (any case); empty when there is no such resource. The whole text
// comes back: a caller that keeps only part of it cuts it at a UTF-8 boundary.
std::string LoadHtmlResource(int number);

// The bitmap resources of the check boxes that lists draw themselves: kind 1 checked (362),
// kind 2 the third state (577), any other kind unchecked (364); of a disabled list, 403 when
// the flag is set, else 404.
int CheckBitmapResource(int kind);
int ToggleBitmapResource(int flag);
// Size in pixels of the icons painted on dialogs.
constexpr int kDialogIconSize = 48;

}  // namespace mv
