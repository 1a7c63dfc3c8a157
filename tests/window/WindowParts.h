#pragma once

#include <QtGlobal>

#include "ui/window/DesignerNames.h"
#include "ui/window/MainWindow.h"

namespace quellat::testing {

// A part of the window by its object name; a missing part ends the test program.
template <typename T>
T& Part(const ui::MainWindow& window, const char* name) {
  T* part = window.findChild<T*>(name);
  if (!part) qFatal("the window has no %s", name);
  return *part;
}

// The four run entries of Select, in the order the list shows them.
inline const char* const kRunEntries[] = {ui::kSingleAccountEntryName, ui::kMasterAccountsEntryName,
                                          ui::kSubAccountsEntryName, ui::kAllAccountsEntryName};

}  // namespace quellat::testing
