/*
 * Checks against real Qt widgets how a WindowOperator shows messages, prompts for text, writes the
 * status box, yields to the event loop and looks for files. A modal dialog blocks the call that
 * opens it, so a ModalDriver holding the answers is set up before such a call and examined after
 * it. The window, the status box and the progress strip are shared by the test methods, but the
 * operators are built inside them, so that the pacing of one test does not carry over into the
 * next.
 */
#include "ui/window/WindowOperator.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "tests/window/ModalDriver.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using recalc::Answer;
using recalc::Buttons;
using recalc::DefaultButton;
using recalc::Icon;
using recalc::MessageStyle;
using testing::ModalDriver;
using Button = QMessageBox::StandardButton;

// The styles the system's messages take, spelled out, with the billing system's number of each.
constexpr MessageStyle kOkOnly{};                                                            // 0
constexpr MessageStyle kOkCritical{Buttons::OkOnly, Icon::Critical};                         // 16
constexpr MessageStyle kOkInformation{Buttons::OkOnly, Icon::Information};                   // 64
// The number is a sum: 4 for Yes/No, 16 for the critical icon and 256 for the second button as
// default make 276. With 32 for the question icon instead of 16 it is 292, and without the 256
// that becomes 36.
constexpr MessageStyle kVerifyStyle{Buttons::YesNo, Icon::Critical, DefaultButton::Second};  // 276
constexpr MessageStyle kZeroStyle{Buttons::YesNo, Icon::Question, DefaultButton::Second};    // 292
constexpr MessageStyle kYesDefault{Buttons::YesNo, Icon::Question};                          // 36

// The line break and the tags have to reach the operator unchanged: they must come out as typed,
// not as formatting.
const std::string kTwoLines = "first line\nsecond <b>line</b>";

}  // namespace

class WindowOperatorTest : public QObject {
  Q_OBJECT

 private slots:
  void messageBoxesFollowTheStyle();
  void messagesGiveTheButtonPressed();
  void promptGivesTheTypedTextOrNothing();
  void statusWriteReplacesTheTextAndPaints();
  void yieldHandlesEventsAtMostOncePerInterval();
  void fileTestSeesFilesOnly();

 private:
  // The window comes first because the two widgets below take its address. Members are destroyed
  // in reverse order, so the widgets are gone before the window, which would otherwise delete them
  // as its children.
  QWidget window_;
  StatusBox statusBox_{&window_};
  ProgressStrip progressStrip_{&window_};
};

void WindowOperatorTest::messageBoxesFollowTheStyle() {
  struct Case {
    const char* name;
    MessageStyle style;
    std::optional<std::string> title;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    Button defaultButton;
    QString shownTitle;
  };
  const std::vector<Case> cases = {
      {"About", kOkOnly, std::nullopt, Button::Ok, QMessageBox::NoIcon, Button::Ok, "QUELLAT6"},
      {"start-up refusal", kOkCritical, "Oops...", Button::Ok, QMessageBox::Critical, Button::Ok, "Oops..."},
      {"invalid date", kOkCritical, std::nullopt, Button::Ok, QMessageBox::Critical, Button::Ok, "QUELLAT6"},
      {"notice", kOkInformation, "Select...", Button::Ok, QMessageBox::Information, Button::Ok, "Select..."},
      {"Verify", kVerifyStyle, "Verify...", Button::Yes | Button::No, QMessageBox::Critical, Button::No,
       "Verify..."},
      {"zero the account", kZeroStyle, "Info...", Button::Yes | Button::No, QMessageBox::Question, Button::No,
       "Info..."},
      {"Yes/No, Yes default", kYesDefault, std::nullopt, Button::Yes | Button::No, QMessageBox::Question,
       Button::Yes, "QUELLAT6"},
      {"warning",
       {Buttons::OkOnly, Icon::Exclamation},
       std::nullopt,
       Button::Ok,
       QMessageBox::Warning,
       Button::Ok,
       "QUELLAT6"},
  };
  for (const Case& c : cases) {
    // The box is built but not shown, so its properties can be read without a driver to answer it.
    auto box = BuildMessageBox(&window_, kTwoLines, c.style, c.title);
    const QByteArray name = c.name;
    QVERIFY2(box->standardButtons() == c.buttons, name);
    QVERIFY2(box->icon() == c.icon, name);
    // Qt gives the default button as a pointer; standardButton turns it back into the enumerator
    // that the table holds.
    QVERIFY2(box->standardButton(box->defaultButton()) == c.defaultButton, name);
    QCOMPARE(box->windowTitle(), c.shownTitle);
    QCOMPARE(box->text(), QString::fromStdString(kTwoLines));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // Esc has to mean No even where ENTER means Yes, as with kYesDefault, so that dismissing the
    // question does not agree to it. The boxes with OK alone have no such choice to check.
    if (c.buttons.testFlag(Button::No))
      QVERIFY2(box->standardButton(box->escapeButton()) == Button::No, name);
  }
  // A part cast from a number may be one that no enumerator names (OK and Cancel, say): the
  // window refuses a button set it does not offer and an icon it does not know.
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                           BuildMessageBox(&window_, "", {static_cast<Buttons>(2)}, std::nullopt));
  QVERIFY_THROWS_EXCEPTION(
      std::invalid_argument,
      BuildMessageBox(&window_, "", {Buttons::OkOnly, static_cast<Icon>(5)}, std::nullopt));
}

// ENTER lands on the default button, so the ENTER cases prove that the style's default reaches the
// live box: kVerifyStyle gives No, kYesDefault gives Yes. The cases that press a named button
// prove that each button maps to its own Answer.
void WindowOperatorTest::messagesGiveTheButtonPressed() {
  struct Case {
    const char* name;
    MessageStyle style;
    ModalDriver::Step answer;
    Answer expected;
  };
  const std::vector<Case> cases = {
      {"ENTER on Verify chooses No", kVerifyStyle, testing::PressEnter(), Answer::No},
      {"ENTER on the zero question chooses No", kZeroStyle, testing::PressEnter(), Answer::No},
      {"ENTER with Yes the default chooses Yes", kYesDefault, testing::PressEnter(), Answer::Yes},
      {"Yes", kVerifyStyle, testing::Press(Button::Yes), Answer::Yes},
      {"No", kZeroStyle, testing::Press(Button::No), Answer::No},
      {"ENTER on OK only", kOkOnly, testing::PressEnter(), Answer::Ok},
      {"OK", kOkCritical, testing::Press(Button::Ok), Answer::Ok},
  };
  WindowOperator op(window_, statusBox_, progressStrip_);
  for (const Case& c : cases) {
    // The driver has to exist before Message is called, since Message returns only once the box
    // has been answered.
    ModalDriver driver({c.answer});
    QVERIFY2(op.Message(kTwoLines, c.style, "Title") == c.expected, c.name);
    // A right answer alone would not show that a box was opened; the driver's steps do.
    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, c.name);
  }
}

// Cancel and OK on an empty field both give an empty string, even when text was typed before
// Cancel, so a caller cannot tell the two apart.
void WindowOperatorTest::promptGivesTheTypedTextOrNothing() {
  struct Case {
    const char* name;
    ModalDriver::Step answer;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"OK", testing::TypeAndClick("20050400", "OK"), "20050400"},
      {"ENTER", testing::TypeAndEnter("20051031"), "20051031"},
      {"Cancel after typing", testing::TypeAndClick("20050400", "Cancel"), ""},
      {"OK on nothing typed", testing::TypeAndClick("", "OK"), ""},
  };
  WindowOperator op(window_, statusBox_, progressStrip_);
  for (const Case& c : cases) {
    QString label, openingText;
    // The label and the opening text are copied before the case's own answer runs: afterwards the
    // field would hold the typed text, and once Prompt returns the comparisons need copies.
    ModalDriver driver({[&](QWidget& dialog) {
      auto* prompt = qobject_cast<QInputDialog*>(&dialog);
      QVERIFY(prompt);
      label = prompt->labelText();
      openingText = prompt->findChild<QLineEdit*>()->text();
      c.answer(dialog);
    }});
    QCOMPARE(op.Prompt(recalc::PromptId::StartDate, kTwoLines, "Select Starting Date", ""), c.result);
    QVERIFY2(driver.unexpected == 0, c.name);
    QCOMPARE(driver.titles, QStringList{"Select Starting Date"});
    QCOMPARE(label, QString::fromStdString(kTwoLines));
    QCOMPARE(openingText, QString());
  }
}

void WindowOperatorTest::statusWriteReplacesTheTextAndPaints() {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      // Counts the paint and lets it through: returning true would keep the event from the status
      // box.
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  window_.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window_));
  // The paints that showing the window causes are worked off before the filter goes in, so the
  // count starts at 0.
  QCoreApplication::processEvents();
  statusBox_.installEventFilter(&counter);

  WindowOperator paced(window_, statusBox_, progressStrip_, std::chrono::milliseconds(300));
  paced.WriteStatus("# 1234.5", true);
  QCOMPARE(statusBox_.text(), "# 1234.5");
  QCOMPARE(counter.paints, 1);  // at once, with no event handled
  paced.WriteStatus("# 1235", true);
  QCOMPARE(statusBox_.text(), "# 1235");
  QCOMPARE(counter.paints, 1);  // drawn just now: left to the next yield
  // The sleep outlasts the 300 ms interval and handles no events, so the second paint can come
  // only from the Yield after it.
  QTest::qSleep(350);
  paced.Yield();
  QCOMPARE(counter.paints, 2);
  // With false the text changes but no paint is forced, even though the box could be drawn by now.
  paced.WriteStatus("Click GO", false);
  QCOMPARE(statusBox_.text(), "Click GO");
  QCOMPARE(counter.paints, 2);

  // With an interval of 0 both writes paint at once, which takes the count from 2 to 4. The
  // repaint still owed for "Click GO" is covered by the first of them.
  WindowOperator everyTime(window_, statusBox_, progressStrip_, std::chrono::milliseconds(0));
  everyTime.WriteStatus("# 1", true);
  everyTime.WriteStatus("# 2", true);
  QCOMPARE(counter.paints, 4);
  // The counter is local while the box and the window serve the later tests too, so both are put
  // back as they were.
  statusBox_.removeEventFilter(&counter);
  window_.hide();
}

void WindowOperatorTest::yieldHandlesEventsAtMostOncePerInterval() {
  bool handled = false;
  // A queued call runs only when the event loop is served, so the flag tells whether the Yield
  // after it handled events.
  auto post = [&] {
    handled = false;
    QMetaObject::invokeMethod(
        this, [&] { handled = true; }, Qt::QueuedConnection);
  };

  WindowOperator throttled(window_, statusBox_, progressStrip_, std::chrono::milliseconds(300));
  post();
  throttled.Yield();
  QVERIFY2(handled, "the first yield handles what waits");
  post();
  throttled.Yield();
  QVERIFY2(!handled, "a yield within the interval returns at once");
  QTest::qSleep(350);
  throttled.Yield();
  QVERIFY2(handled, "a yield after the interval handles what waited");

  WindowOperator everyTime(window_, statusBox_, progressStrip_, std::chrono::milliseconds(0));
  // Twice, because a first yield handles events under any interval; the second shows that an
  // interval of 0 holds nothing back.
  for (int i = 0; i < 2; ++i) {
    post();
    everyTime.Yield();
    QVERIFY(handled);
  }
}

// FileExists is given bare names, which are looked up in the current folder, so the test moves
// into a temporary one and back.
void WindowOperatorTest::fileTestSeesFilesOnly() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir.path()));
  QFile file("mstr2bak.mdb");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  // A folder with a database's name must not pass for the file.
  QVERIFY(QDir().mkdir("daily.mdb"));

  WindowOperator op(window_, statusBox_, progressStrip_);
  // The answers are kept and checked only after the old folder is restored: a failing QVERIFY
  // leaves the method at once and would skip the way back.
  const bool file_ = op.FileExists("mstr2bak.mdb");
  const bool folder = op.FileExists("daily.mdb");
  const bool missing = op.FileExists("master2.mdb");
  QVERIFY(QDir::setCurrent(previous));
  QVERIFY(file_);
  QVERIFY(!folder);
  QVERIFY(!missing);
}

}  // namespace quellat::ui

// The macro creates the application object before the test object, which the widget members above
// depend on.
QTEST_MAIN(quellat::ui::WindowOperatorTest)
#include "WindowOperatorTest.moc"
