#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recalc/MessageStyle.h"

namespace quellat::recalc {

// Shown in the title bar of a message that has no title of its own.
inline constexpr std::string_view kApplicationTitle = "QUELLAT6";

// How far a run is: members worked out of the members selected.
struct RunProgress {
  std::int64_t membersDone = 0;
  std::int64_t membersSelected = 0;
  std::chrono::milliseconds elapsed{0};
  // Estimated from the pace so far; none before the first members are done.
  std::optional<std::chrono::seconds> timeLeft;
};

// What a prompt asks for. A front end that answers without showing the prompt (the
// command line) knows it by this, never by its text or title.
enum class PromptId { StartDate, CutoffDate, AccountNumber };

// Every yes/no question the system asks, known the same way.
enum class QuestionId {
  KeepStartDay,               // the start date's day is not 00: Yes keeps it, No makes it 00
  ZeroAccountWithoutEntries,  // a single account has no entries in the range: zero its balances?
  UndoRun,                    // the window: take the last run back?
  StopRun,                    // the window is closed during a run: stop after this member?
};

// Everything the system says to the operator goes through these operations, so that the
// dialogue and the run work the same behind the window, the command line and the tests.
class Operator {
 public:
  virtual ~Operator() = default;

  // Shows `text` modally with the buttons, icon and default button of `style` under
  // `title`, or under kApplicationTitle when there is none. Returns the button pressed:
  // Answer::Yes or Answer::No for Yes/No buttons, Answer::Ok otherwise. A yes/no question
  // is asked through Ask, so that it is known by what it asks.
  virtual Answer Message(const std::string& text, MessageStyle style,
                         const std::optional<std::string>& title) = 0;
  // Asks `question`: `text` with the Yes and No buttons, icon and default button of
  // `style`, shown as Message shows it unless the front end answers it otherwise. Returns
  // Answer::Yes or Answer::No.
  virtual Answer Ask(QuestionId /*question*/, const std::string& text, MessageStyle style,
                     const std::optional<std::string>& title) {
    return Message(text, style, title);
  }
  // Asks for `prompt`: shows `text` under `title` with one line to type in, opening with
  // `defaultText`. Returns the typed text on OK or ENTER and the empty text on Cancel.
  virtual std::string Prompt(PromptId prompt, const std::string& text, const std::string& title,
                             const std::string& defaultText) = 0;
  // Replaces the status box's whole text; with `repaint` it shows at once.
  virtual void WriteStatus(const std::string& text, bool repaint) = 0;
  // Lets the window system handle what waits (repaints, menu commands, a close request).
  virtual void Yield() = 0;
  // True when a file (not a folder) of this name exists in the working directory.
  virtual bool FileExists(const std::string& name) = 0;

  // True once the operator has asked the program to end while a run is going on; the
  // run then stops at the next member boundary, with every member whole.
  virtual bool StopRequested() const { return false; }
  // How far the run is; called as the run goes on, at most a few times a second, and
  // once more at its end. A front end that shows nothing ignores it.
  virtual void ShowProgress(const RunProgress&) {}
  // The run waits for another program's write lock on `fileName` ("daily.mdb"); the next
  // ShowProgress means the wait is over.
  virtual void ShowLockWait(std::string_view /*fileName*/) {}
};

}  // namespace quellat::recalc
