// quellat [DIR]: the recalculation of members' balance forward, in its window, on the
// billing files of DIR or of the folder it is started in.
#include <QApplication>

#include "recalc/Operator.h"
#include "ui/window/MainWindow.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/StartFolder.h"

namespace {
enum ExitCode { kRefused = 1, kNoFolder = 2 };
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options out of the arguments
  if (const auto refusal = quellat::ui::EnterStartFolder(QApplication::arguments().mid(1))) {
    // Told before there is a window to tell it in.
    quellat::ui::BuildMessageBox(nullptr, *refusal, quellat::recalc::style::kCritical, std::nullopt)->exec();
    return kNoFolder;
  }
  quellat::ui::MainWindow window;
  if (!window.OpenMainWindow()) return kRefused;  // monthly processing is in progress
  return app.exec();
}
