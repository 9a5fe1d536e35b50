// The outcome of a dialog's checks: the message box a refused entry raises (text and title,
// information icon) and which entry takes the focus. An empty text means the checks passed.
#pragma once

#include <string>

namespace mv {

struct DialogCheck {
  std::string text;
  std::string title;
  // The entry that takes the focus (the dialog's own numbering; 0 = none).
  int field = 0;

  bool Passed() const { return text.empty(); }
};

// Blanks removed from both ends.
std::string TrimBlanks(std::string text);

}  // namespace mv
