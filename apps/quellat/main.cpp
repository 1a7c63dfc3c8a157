// quellat [DIR]: the recalculation of members' balance forward, in its window, on the
// billing files of DIR, of the folder it is started in, or of the folder it last worked on.
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ledger/StoreChoice.h"
#include "ledger/StoreError.h"
#include "ledger/backend/OpenBackend.h"
#include "recalc/Operator.h"
#include "ui/dialogue/RunFailureText.h"
#include "ui/window/MainWindow.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/StartFolder.h"

namespace {

enum ExitCode { kRefused = 1, kNoFolder = 2, kNoDisplay = 2 };

constexpr const char* kUsage =
    "Usage: quellat [DIR]\n"
    "Opens the Quellat window on master2.mdb and daily.mdb in DIR; without DIR, in the\n"
    "folder it is started in when that holds them, else in the folder it last worked on,\n"
    "to recalculate members' balance forward. Without a display, quellat-recalc does the\n"
    "same on the command line.\n\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n";

constexpr const char* kNoDisplayText =
    "quellat: the window needs a display, and none can be reached (DISPLAY or WAYLAND_DISPLAY).\n"
    "quellat-recalc runs the same recalculation on the command line: quellat-recalc --help\n";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Qt ends the program when it cannot reach the display it was given: said in the
// program's own words before it goes, with the way to the command line.
void FatalBeforeTheWindow(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::cerr << message.toLocal8Bit().constData() << '\n';  // which display could not be reached
    return;
  }
  std::cerr << kNoDisplayText;
  std::_Exit(kNoDisplay);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is reached, so that they work without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "quellat " QUELLAT_VERSION "\n";
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  // A platform named outright (offscreen, for one) is Qt's to judge.
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
    std::cerr << kNoDisplayText;
    return kNoDisplay;
  }
  const QtMessageHandler qtHandler = qInstallMessageHandler(FatalBeforeTheWindow);
  QApplication app(argc, argv);  // takes Qt's own options out of the arguments
  qInstallMessageHandler(qtHandler);
  if (const auto refusal = quellat::ui::EnterStartFolder(QApplication::arguments().mid(1))) {
    // Told before there is a window to tell it in.
    quellat::ui::BuildMessageBox(nullptr, *refusal, quellat::recalc::style::kCritical, std::nullopt)->exec();
    return kNoFolder;
  }
  quellat::ledger::StoreChoice choice;
  try {
    choice = quellat::ledger::ReadStoreChoice();
    quellat::ledger::CheckStoreChoice(choice);
  } catch (const quellat::ledger::StoreError& error) {
    quellat::ui::BuildMessageBox(nullptr, quellat::ui::StoreFailureText(error),
                                 quellat::recalc::style::kCritical, std::nullopt)
        ->exec();
    return kNoFolder;
  }
  quellat::ui::MainWindow window;
  window.SetStoreChoice(choice);
  if (!window.OpenMainWindow()) return kRefused;  // monthly processing is in progress
  return app.exec();
}
