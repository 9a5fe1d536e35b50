// Writing chart images by their file name's extension.
#include <gif_lib.h>

#include <QImage>
#include <cctype>
#include <filesystem>
#include <vector>

#include "charts/ui/ChartWidget.h"

namespace mv {

namespace {

// Qt writes no GIF: giflib's quantiser takes the picture to 256 colours and its encoder writes it.
bool WriteGif(const QImage& image, const std::string& path) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const int width = rgb.width(), height = rgb.height();
  if (width <= 0 || height <= 0) return false;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indexes(pixels);
  for (int y = 0; y < height; ++y) {
    const uchar* line = rgb.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      red[i] = line[3 * x];
      green[i] = line[3 * x + 1];
      blue[i] = line[3 * x + 2];
    }
  }
  int colours = 256;
  std::vector<GifColorType> palette(256);
  if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &colours, red.data(),
                        green.data(), blue.data(), indexes.data(), palette.data()) == GIF_ERROR) {
    return false;
  }
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(256, palette.data());
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < height; ++y) {
    ok = EGifPutLine(gif, indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return ok;
}

}  // namespace

std::string WriteChartImage(const QImage& image, const std::string& path) {
  if (path.empty() || image.isNull()) return "";
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string target = path;
  const char* format = nullptr;
  if (extension == ".png") format = "PNG";
  else if (extension == ".jpg" || extension == ".jpeg") format = "JPG";
  else if (extension == ".bmp") format = "BMP";
  else if (extension == ".gif") return WriteGif(image, path) ? path : "";
  else {
    target += ".png";
    format = "PNG";
  }
  return image.save(QString::fromStdString(target), format) ? target : "";
}

}  // namespace mv
