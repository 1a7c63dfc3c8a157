// quellat: the recalculation of members' balance forward, in its window.
#include <QApplication>

#include "ui/window/MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quellat::ui::MainWindow window;
  if (!window.OpenMainWindow()) return 1;  // monthly processing is in progress
  return app.exec();
}
