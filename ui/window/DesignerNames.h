#pragma once

namespace quellat::ui {

// The control names the window's form was designed with. They live on as the Qt object
// names of its parts, by which tests and the benchmark find them; the code's own names
// for the parts say what they are.
inline constexpr char kMainWindowName[] = "quellat6";
inline constexpr char kGoButtonName[] = "Command1";
inline constexpr char kStatusBoxName[] = "helpwindow";

// The Select menu and the entries after its run entries, whose names the kinds of run
// carry (recalc::RunKind::objectName).
inline constexpr char kSelectMenuName[] = "chooseone";
inline constexpr char kSelectSeparatorName[] = "bar";
inline constexpr char kExitEntryName[] = "exit";

// The About command of the menu bar.
inline constexpr char kAboutCommandName[] = "about";

}  // namespace quellat::ui
