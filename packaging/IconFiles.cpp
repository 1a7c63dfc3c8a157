// quellat-icon-files: writes the window's icon as the files a desktop installs, drawn
// from the one design the window uses: PNGs in the hicolor sizes and a scalable SVG.
#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ui/window/WindowIcon.h"

namespace {

// The icon theme's usual sizes. Whole multiples of the design keep its pixels square.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// One rectangle per run of equal pixels in a row: the design is pixel art, and stays
// sharp at any size.
std::string Svg(const QImage& image) {
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(image.width()) + "\" height=\"" + std::to_string(image.height()) + "\" viewBox=\"0 0 " +
      std::to_string(image.width()) + " " + std::to_string(image.height()) +
      "\" shape-rendering=\"crispEdges\">\n";
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width();) {
      const QRgb colour = image.pixel(x, y);
      int end = x + 1;
      while (end < image.width() && image.pixel(end, y) == colour) ++end;
      char rect[128];
      std::snprintf(rect, sizeof rect,
                    "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n", x, y,
                    end - x, qRed(colour), qGreen(colour), qBlue(colour));
      svg += rect;
      x = end;
    }
  }
  return svg + "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quellat-icon-files DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const QImage design = quellat::ui::WindowIconImage().convertToFormat(QImage::Format_RGB32);
  for (const int size : kSizes) {
    const std::filesystem::path folder = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(folder);
    const Qt::TransformationMode mode =
        size % design.width() == 0 ? Qt::FastTransformation : Qt::SmoothTransformation;
    const QImage scaled = design.scaled(size, size, Qt::IgnoreAspectRatio, mode);
    if (!scaled.save(QString::fromStdString((folder / "quellat.png").string()), "PNG")) {
      std::fprintf(stderr, "quellat-icon-files: cannot write %s\n", (folder / "quellat.png").c_str());
      return 1;
    }
  }
  const std::filesystem::path scalable = dir / "scalable" / "apps";
  std::filesystem::create_directories(scalable);
  std::ofstream svg(scalable / "quellat.svg");
  svg << Svg(design);
  svg.close();
  if (!svg) {
    std::fprintf(stderr, "quellat-icon-files: cannot write %s\n", (scalable / "quellat.svg").c_str());
    return 1;
  }
  return 0;
}
