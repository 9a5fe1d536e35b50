/*
 * Picks the format for a chart image from the last three characters of the name, lower-cased
 * first, so "Chart.PNG" gives PNG; a shorter or unmatched name gives a bitmap.
 */
#include "charts/ChartImageName.h"

#include <cctype>
#include <string>

namespace mv {

ChartImageFormat ChartImageFormatFor(std::string_view name) {
  if (name.size() < 3) return ChartImageFormat::Bitmap;
  std::string tail(name.substr(name.size() - 3));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail == "jpg") return ChartImageFormat::Jpeg;
  if (tail == "gif") return ChartImageFormat::Gif;
  if (tail == "png") return ChartImageFormat::Png;
  return ChartImageFormat::Bitmap;
}

}  // namespace mv
