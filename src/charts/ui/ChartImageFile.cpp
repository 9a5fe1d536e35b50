// Writing chart images by their file name's extension.
#include <gif_lib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSaveFile>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "charts/ChartImageName.h"
#include "charts/ui/ChartWidget.h"

namespace mv {

namespace {

// The output function of giflib's encoder: appends to a byte array.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

// Qt writes no GIF: giflib's quantiser takes the picture to 256 colours and its encoder writes it.
bool EncodeGif(const QImage& image, QByteArray& out) {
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
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(256, palette.data());
  bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < height; ++y) {
    ok = EGifPutLine(gif, indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  return ok;
}

// The file's bytes in a format; false when the image cannot be encoded.
bool EncodeChartImage(const QImage& image, ChartImageFormat format, QByteArray& out) {
  if (image.isNull()) return false;
  if (format == ChartImageFormat::Gif) return EncodeGif(image, out);
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  const char* name = format == ChartImageFormat::Jpeg ? "JPG" : format == ChartImageFormat::Png ? "PNG" : "BMP";
  return image.save(&buffer, name);
}

// Writes the bytes through a temporary file in the target's folder, renamed over the target once
// complete: a failed write leaves no file behind and an existing file as it was.
bool WriteWhole(const std::string& path, const QByteArray& bytes) {
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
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
  else if (extension == ".gif") format = "GIF";
  else {
    target += ".png";
    format = "PNG";
  }
  const ChartImageFormat kind = std::string(format) == "GIF"  ? ChartImageFormat::Gif
                                : std::string(format) == "JPG" ? ChartImageFormat::Jpeg
                                : std::string(format) == "BMP" ? ChartImageFormat::Bitmap
                                                               : ChartImageFormat::Png;
  QByteArray bytes;
  return EncodeChartImage(image, kind, bytes) && WriteWhole(target, bytes) ? target : "";
}

bool SaveChartImageFile(const QImage& image, const std::string& path) {
  QByteArray bytes;
  return !path.empty() && EncodeChartImage(image, ChartImageFormatFor(path), bytes) && WriteWhole(path, bytes);
}

}  // namespace mv
