// Which kind of image file "Save Chart To File..." writes for a chosen name.
#pragma once

#include <string_view>

namespace mv {

enum class ChartImageFormat { Bitmap, Jpeg, Gif, Png };

// By the name's last three characters, ignoring case: "jpg" JPEG, "gif" GIF, "png" PNG; any
// other name (".bmp", a name ending in "jpeg", no extension) receives a bitmap under that name.
ChartImageFormat ChartImageFormatFor(std::string_view name);

}  // namespace mv
