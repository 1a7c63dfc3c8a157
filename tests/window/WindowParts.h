#pragma once

#include <QtGlobal>

#include "recalc/ReportColumns.h"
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

// The Changes table's column of the report's CSV field `header`.
inline int ChangesColumn(const char* header) { return static_cast<int>(recalc::ReportColumnIndex(header)); }

// The form's names of the four run entries of Select, spelled out here so that they cannot
// drift with the code's, in the order the list shows them.
inline constexpr char kSingleAccountEntryName[] = "recalcsingle";
inline constexpr char kMasterAccountsEntryName[] = "recalcmaster";
inline constexpr char kSubAccountsEntryName[] = "recalcsub";
inline constexpr char kAllAccountsEntryName[] = "recalcall";
inline const char* const kRunEntries[] = {kSingleAccountEntryName, kMasterAccountsEntryName,
                                          kSubAccountsEntryName, kAllAccountsEntryName};

}  // namespace quellat::testing
