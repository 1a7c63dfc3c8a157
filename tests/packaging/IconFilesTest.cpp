// The icon files a desktop shows are the window's own icon, at every size.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ui/window/WindowIcon.h"

namespace {

namespace fs = std::filesystem;

// Runs the icon generator into a temporary folder and compares what it wrote with the image the
// window itself uses. The PNGs are read back through Png, and the SVG is repainted from its
// rectangles. Both sides are converted to RGB32, so equality is about colour alone. A missing PNG
// loads as a null image and fails the comparisons.
QImage Png(const fs::path& dir, int size) {
  const std::string side = std::to_string(size);
  return QImage(QString::fromStdString((dir / (side + "x" + side) / "apps" / "quellat.png").string()))
      .convertToFormat(QImage::Format_RGB32);
}

TEST(IconFiles, AreTheWindowsIconAtEachSize) {
  const fs::path dir = fs::temp_directory_path() / ("quellat-icons-" + std::to_string(::getpid()));
  ASSERT_EQ(std::system((std::string(QUELLAT_ICON_FILES) + " " + dir.string()).c_str()), 0);
  const QImage design = quellat::ui::WindowIconImage().convertToFormat(QImage::Format_RGB32);

  EXPECT_EQ(Png(dir, 32), design);
  // A whole multiple keeps every pixel of the design as a square of its colour.
  for (const int size : {64, 128, 256}) {
    const QImage png = Png(dir, size);
    // Stops here on a wrong size, since the sampling below would otherwise read outside the image.
    ASSERT_EQ(png.size(), QSize(size, size));
    // At 128 the scale is 4: design pixel 3 covers columns 12 to 15 and is sampled at 3 * 4 + 2 =
    // 14.
    const int scale = size / design.width();
    for (int y = 0; y < design.height(); ++y)
      for (int x = 0; x < design.width(); ++x)
        ASSERT_EQ(png.pixel(x * scale + scale / 2, y * scale + scale / 2), design.pixel(x, y))
            << size << " at " << x << "," << y;
  }
  for (const int size : {16, 22, 24, 48}) EXPECT_EQ(Png(dir, size).size(), QSize(size, size)) << size;

  // The SVG paints each pixel of the design once, in its colour.
  std::ifstream in(dir / "scalable" / "apps" / "quellat.svg");
  std::stringstream svg;
  svg << in.rdbuf();
  const std::string text = svg.str();
  const std::regex rect(R"re(<rect x="(\d+)" y="(\d+)" width="(\d+)" height="1" fill="#([0-9a-f]{6})"/>)re");
  QImage painted(design.size(), QImage::Format_RGB32);
  // A pixel no rectangle reaches keeps this fill and so differs from the design, unless the design
  // has that very colour there.
  painted.fill(qRgb(1, 2, 3));
  int covered = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), rect); it != std::sregex_iterator(); ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), width = std::stoi((*it)[3]);
    const QRgb colour = 0xff000000u | static_cast<QRgb>(std::stoul((*it)[4], nullptr, 16));
    for (int i = x; i < x + width; ++i) painted.setPixel(i, y, colour);
    covered += width;
  }
  // Equal pictures alone would hide overlaps; with the areas also adding up to 32 * 32 = 1024, no
  // pixel is painted twice.
  EXPECT_EQ(covered, design.width() * design.height());
  EXPECT_EQ(painted, design);
  fs::remove_all(dir);
}

}  // namespace
