// quellat [DIR]: the recalculation of members' balance forward, in its window, on the
// billing files of DIR or of the folder it is started in.
#include <QApplication>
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

enum ExitCode { kRefused = 1, kNoFolder = 2 };

constexpr const char* kUsage =
    "Usage: quellat [DIR]\n"
    "Opens the Quellat window on master2.mdb and daily.mdb in DIR, or in the folder it is\n"
    "started in, to recalculate members' balance forward.\n\n"
    "  --version  print the version and exit\n"
    "  --help     print this text and exit\n";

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
  QApplication app(argc, argv);  // takes Qt's own options out of the arguments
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
