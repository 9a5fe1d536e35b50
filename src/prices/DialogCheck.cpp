/*
 * Removes only the space character from both ends; text made only of spaces, or empty text, gives
 * an empty string.
 */
#include "prices/DialogCheck.h"

namespace mv {

std::string TrimBlanks(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace mv
