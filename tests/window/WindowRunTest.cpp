// The Go command in the window: the real prompts, the run on its worker thread, a close
// request and About during the run, the progress strip, and a failure of the store, on
// small pairs of billing files.
#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>

#include "ledger/Journal.h"
#include "ledger/LedgerQueries.h"
#include "tests/support/LedgerFixture.h"
#include "tests/window/ModalDriver.h"
#include "tests/window/RunWaits.h"
#include "tests/window/WindowParts.h"
#include "ui/window/MainWindow.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using recalc::RunMode;
using testing::Entry;
using testing::kAllAccountsEntryName;
using testing::kRunEntries;
using testing::LedgerFixture;
using testing::ModalDriver;
using testing::Part;
using testing::RunEnds;
using testing::RunGate;

// A ledger from April to June 2005 whose balance forward entries become 120 and 130.
void AddWorkedMember(LedgerFixture& fixture, double account) {
  fixture.AddMember(account);
  // The run carries the balance on from the April entry: 100 + 50 - 30 = 120 replaces the 999 of
  // May, and 120 + 10 = 130 replaces the 500 of June. The old 999 and 500 are far off, so a missed
  // rewrite shows.
  fixture.AddEntries({{account, 20050400, "BALFWD", 0, "100"},
                      {account, 20050410, "1001", 4000, "50"},
                      {account, 20050420, "1002", 4000, "-30"},
                      {account, 20050500, "BALFWD", 0, "999"},
                      {account, 20050505, "1003", 4000, "10"},
                      {account, 20050600, "BALFWD", 0, "500"}});
}

// The entries come first, then the member's row in ar after the double bar. The stars stand on the
// two rewritten amounts. The text holds no account number, so it fits any member that
// AddWorkedMember makes.
const char* const kWorkedAfter =
    "20050400 BALFWD 100 | 20050410 1001 50 | 20050420 1002 -30 | 20050500 BALFWD 120* | "
    "20050505 1003 10 | 20050600 BALFWD 130* || ar 130 0 130 0 0 0 0";

// What the window shows while a run goes on: each status text, and whether Go, the four
// run entries and Undo could be used when it was written.
struct RunWatch {
  QStringList statuses;
  // Starts true, and a single text written while a command is on turns it false for good.
  bool commandsOffDuringRun = true;
  // Set only by "Done." or "Stopped."; a run that ends in "Failed." leaves it false.
  bool visibleAtDone = false;

  explicit RunWatch(MainWindow& window) {
    // Texts written before the watch exists are not recorded, so the tests build it just before
    // Go. The connection keeps a pointer to this object, so a watch must stay where it was built
    // as long as texts can come.
    QObject::connect(&Part<StatusBox>(window, kStatusBoxName), &StatusBox::textChanged, &window,
                     [this, &window](const QString& text) {
                       statuses << text;
                       if (text == "Done." || text == "Stopped.") visibleAtDone = window.isVisible();
                       // This runs for the closing word too, so the window must write "Done."
                       // before it turns the commands on again, or the watch reports them as on
                       // during the run.
                       bool anyOn = Part<QPushButton>(window, kGoButtonName).isEnabled() ||
                                    Part<QAction>(window, "undolast").isEnabled();
                       for (const char* name : kRunEntries)
                         anyOn = anyOn || Part<QAction>(window, name).isEnabled();
                       if (anyOn) commandsOffDuringRun = false;
                     });
  }
};

// One answer for each prompt, in the order in which the window asks: the starting date, closed
// with ENTER, then the cutoff date, closed with OK. Steps for later dialogs are appended to these.
std::deque<ModalDriver::Step> AnswersFromAprilToJune() {
  return {testing::TypeAndEnter("20050400"), testing::TypeAndClick("20050630", "OK")};
}

// A QVERIFY that fails here leaves only this helper: the failure is recorded, and the calling test
// goes on.
void ExpectCommandsOn(const MainWindow& window) {
  QVERIFY(Part<QPushButton>(window, kGoButtonName).isEnabled());
  QVERIFY(Part<QAction>(window, "undolast").isEnabled());
  for (const char* name : kRunEntries) QVERIFY(Part<QAction>(window, name).isEnabled());
}

// Five members that a whole run turns into kWorkedAfter.
void AddFiveWorkedMembers(LedgerFixture& fixture) {
  for (int account = 1; account <= 5; ++account) AddWorkedMember(fixture, account);
}

// Five worked members and a window whose runs write one member per batch and park after
// batch `parkAfter`; the window is not open yet.
struct ParkedRun {
  LedgerFixture fixture;  // first: the window works in its folder
  // Declared before the window, so it is destroyed after the window whose runs park at it.
  RunGate gate;
  MainWindow window;

  // The members and the run options have to be in place before a test opens the window and presses
  // Go. As a batch is one member, parkAfter is also the number of members stored while the run is
  // parked.
  explicit ParkedRun(std::int64_t parkAfter) : gate(parkAfter) {
    AddFiveWorkedMembers(fixture);
    window.SetRunOptions(testing::RunOptionsParkingAt(gate));
  }
};

// The status box's texts of a run that reached `lastMember`: "Done." when that was the
// last of five, else the stop's word.
QStringList StatusesUpTo(int lastMember) {
  QStringList statuses;
  // For 2 this gives "# 1", "# 2" and "Stopped."; for 5 it gives five numbers and "Done.".
  for (int account = 1; account <= lastMember; ++account) statuses << QString("# %1").arg(account);
  return statuses << (lastMember == 5 ? "Done." : "Stopped.");
}

// The summary of an all-accounts run over `members` of AddWorkedMember's, its time left out.
QRegularExpression WorkedSummary(int members) {
  // Each member brings 11 before, the first number AddMember puts in ar, and 130 after, with two
  // rewritten entries. Five members thus make 55.00, 650.00 and 10 entries. The wording is plural,
  // so it does not fit a run over one member. Each arg call fills the lowest number still open, so
  // the calls must keep this order.
  return QRegularExpression(QString("^%1 members processed, %1 balances changed, balance forward %2.00 "
                                    "before and %3.00 after, %4 entries rewritten, 0 warnings, in "
                                    "\\d+\\.\\d s\\.$")
                                .arg(members)
                                .arg(11 * members)
                                .arg(130 * members)
                                .arg(2 * members));
}

}  // namespace

// Drives a whole MainWindow through the Go command. The tests share no state: each builds its own
// fixture and window. Most choose a run entry, attach a RunWatch, line up the answers in a
// ModalDriver, press Go, wait for RunEnds, and then compare the texts shown with what the files
// hold. Where the moment matters, a RunGate holds the run after a given batch while the test acts.
class WindowRunTest : public QObject {
  Q_OBJECT

 private slots:
  void wholeRunThroughThePrompts();
  void closeDuringARunAsksAndStopsAfterAWholeMember();
  void closeDuringTheDialogueEndsWithoutARun();
  void aboutDuringARunDoesNotPauseIt();
  void progressStripShowsCountsThenTheSummary();
  void storeFailureIsToldAndTheWindowStaysUsable();
  void missingBillingFilesAreToldBeforeAnyPrompt();
  void theStripSaysWhatGoWillDo();
  void escAndTheStopEntryStopAfterTheMember();
  void whatARunNoticesGoesToItsResultNotToAMessage();
  void membersLeftForAnotherProgramAreNoSuccess();
  void failureMidMemberLeavesEveryMemberWhole();
};

// Covers three kinds of member in one run: one with entries to rewrite, one without entries, and
// one with a fractional number whose last balance forward lies beyond the cutoff.
void WindowRunTest::wholeRunThroughThePrompts() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1234);
  fixture.AddMember(77);  // no entries: a batch run passes it by
  fixture.AddMember(1234.5);
  fixture.AddEntries({{1234.5, 20050400, "BALFWD", 0, "5"},
                      {1234.5, 20050410, "1001", 4000, "7"},
                      {1234.5, 20050700, "BALFWD", 0, "1"}});  // after the cutoff month

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  // The access key is a shortcut, and Qt passes shortcuts only to the active window.
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  ModalDriver driver(AnswersFromAprilToJune());

  QTest::keyClick(&window, Qt::Key_G, Qt::AltModifier);                        // Go, by its access key
  QTRY_VERIFY(!watch.statuses.isEmpty() && watch.statuses.last() == "Done.");  // a key click lands later
  // "Done." is written while the commands are still off, so the checks below have to wait for the
  // real end of the run.
  QVERIFY(RunEnds(window));

  // Two titles and no more: a run that succeeds puts up no message.
  QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date"}));
  QCOMPARE(driver.unexpected, 0);
  // The member without entries is shown as well, and the order is that in which the members were
  // added, not that of their numbers.
  QCOMPARE(watch.statuses, (QStringList{"# 1234", "# 77", "# 1234.5", "Done."}));
  QVERIFY(watch.commandsOffDuringRun);
  ExpectCommandsOn(window);
  QCOMPARE(window.focusWidget(), &Part<QPushButton>(window, kGoButtonName));
  QCOMPARE(window.State().runMode, RunMode::AllAccounts);
  QVERIFY(Part<QAction>(window, kAllAccountsEntryName).isChecked());
  // Between runs the window holds neither the store nor the journal.
  QVERIFY(!window.State().store && !window.State().journal);
  QCOMPARE(fixture.Picture(1234), kWorkedAfter);
  // These are the numbers AddMember gave: with no entries to add up, the run leaves the member's
  // balances alone instead of setting them to zero.
  QCOMPARE(fixture.Picture(77), " || ar 11 12 13 14 15 16 17");
  // 5 + 7 = 12 goes into ar. The July entry keeps its 1 because it lies after the cutoff of
  // 20050630.
  QCOMPARE(fixture.Picture(1234.5),
           "20050400 BALFWD 5 | 20050410 1001 7 | 20050700 BALFWD 1 || ar 12 0 12 0 0 0 0");
}

// Two ways to leave, each answered with Yes and with No. Yes stops the run after the member in
// hand, tells what is stored and closes the window; No lets the run finish and keeps the window
// open.
void WindowRunTest::closeDuringARunAsksAndStopsAfterAWholeMember() {
  using Button = QMessageBox::StandardButton;
  // Posted, not sent: the question it raises is modal, and a direct call would hold up the test
  // until it was answered. The event queue takes ownership of the event.
  const std::function<void(MainWindow&)> closeRequest = [](MainWindow& w) {
    QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent);
  };
  // Queued for the same reason as the close request.
  const std::function<void(MainWindow&)> exit = [](MainWindow& w) {
    QMetaObject::invokeMethod(&Part<QAction>(w, kExitEntryName), &QAction::trigger, Qt::QueuedConnection);
  };
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> request;
    Button answer;
  };
  const std::vector<Case> cases = {
      {"close request, Yes", closeRequest, Button::Yes},
      {"Exit, Yes", exit, Button::Yes},
      {"close request, No", closeRequest, Button::No},
      {"Exit, No", exit, Button::No},
  };
  const QRegularExpression question(
      "^A run is in progress \\(\\d of 5 members done\\)\\. Stop after this member\\?$");
  for (const Case& c : cases) {
    ParkedRun parked(2);  // the question comes while the run is parked after its second member
    LedgerFixture& fixture = parked.fixture;
    RunGate& gate = parked.gate;
    MainWindow& window = parked.window;
    // Member 4 stands for all that a stopped run leaves alone, since the five start out alike.
    const QString untouched = QString::fromStdString(fixture.Picture(4));
    QVERIFY(window.OpenMainWindow());
    Part<QAction>(window, kAllAccountsEntryName).trigger();
    RunWatch watch(window);
    QString asked, told;
    bool answered = false;
    auto steps = AnswersFromAprilToJune();
    // The third dialog is the question. Its text is copied here and matched after the run.
    steps.push_back([&](QWidget& dialog) {
      auto* box = qobject_cast<QMessageBox*>(&dialog);
      QVERIFY(box);
      asked = box->text();
      QCOMPARE(box->standardButtons(), Button::Yes | Button::No);
      testing::Press(c.answer)(dialog);
      answered = true;
    });
    // Only a stopped run has something to tell. After No there is no fourth step, so a further
    // message would count as unexpected.
    if (c.answer == Button::Yes)
      steps.push_back(testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); }));
    ModalDriver driver(steps);

    Part<QPushButton>(window, kGoButtonName).click();
    // The request has to come while the run is parked; earlier the prompts might still be open,
    // and without the gate the run might already be over.
    QTRY_VERIFY2(gate.Reached(), c.name);
    c.request(window);
    QTRY_VERIFY2(answered, c.name);  // the window has taken the answer by now
    // Opened only after the answer is in, so the run cannot start on member 3 before it knows
    // whether to stop. That is what makes the count of 2 exact.
    gate.Open();
    QVERIFY2(RunEnds(window), c.name);

    // Had the gate given up waiting, the run would have gone on by itself and the counts below
    // would prove nothing.
    QVERIFY2(!gate.TimedOut(), c.name);
    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, qPrintable(driver.titles.join(", ")));
    QVERIFY2(question.match(asked).hasMatch(), qPrintable(asked));
    // Every member is either recalculated as a whole run does it or untouched.
    const int stored = c.answer == Button::Yes ? 2 : 5;
    // After Yes, members 1 and 2 are worked and 3 to 5 untouched; after No, all five are worked.
    for (int account = 1; account <= 5; ++account)
      QCOMPARE(QString::fromStdString(fixture.Picture(account)),
               account <= stored ? QString(kWorkedAfter) : untouched);
    QCOMPARE(watch.statuses, StatusesUpTo(stored));
    // The window may go only after the run has ended, so it is still there when the closing word
    // is written.
    QVERIFY2(watch.visibleAtDone, c.name);
    if (c.answer == Button::Yes) {
      QCOMPARE(told,
               "The run was stopped after 2 of 5 members: their results are stored, the "
               "other 3 are untouched. Running again finishes the run.");
      QVERIFY2(!window.isVisible(), c.name);
    } else {
      QVERIFY2(window.isVisible(), c.name);
      ExpectCommandsOn(window);
    }
  }
}

// A close request that comes while a date is being asked for is held back until the dialogue ends.
// Then the window closes in place of starting the run, although both dates were given.
void WindowRunTest::closeDuringTheDialogueEndsWithoutARun() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1);
  const std::string before = fixture.Picture(1);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  bool visibleAfterRequest = false;
  ModalDriver driver({[&](QWidget& prompt) {
                        QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent);
                        // Delivers the close request while the prompt is still open, so that
                        // visibleAfterRequest shows what the window did with it.
                        QCoreApplication::processEvents();
                        visibleAfterRequest = window.isVisible();  // the dialogue goes on first
                        testing::TypeAndEnter("20050400")(prompt);
                      },
                      testing::TypeAndClick("20050630", "OK")});

  // The prompts run inside this click, so it returns with the dialogue over, and there is no run
  // to wait for.
  Part<QPushButton>(window, kGoButtonName).click();

  QVERIFY(driver.AllStepsTaken() && driver.unexpected == 0);
  QVERIFY(visibleAfterRequest);
  QVERIFY(!window.isVisible());
  QVERIFY(!window.RunInProgress());
  QVERIFY(watch.statuses.isEmpty());  // no run began
  QCOMPARE(fixture.Picture(1), before);
  // The journal must not be created until a run really begins.
  QVERIFY(!std::filesystem::exists(ledger::kJournalFile));
}

// The run works on its own thread and reports to the window through the event loop, which the open
// About box keeps serving. The test lets the parked run finish from inside the box's own step.
void WindowRunTest::aboutDuringARunDoesNotPauseIt() {
  ParkedRun parked(1);
  LedgerFixture& fixture = parked.fixture;
  RunGate& gate = parked.gate;
  MainWindow& window = parked.window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  bool endedWhileAboutOpen = false;
  bool goOffAtAbout = false;
  auto steps = AnswersFromAprilToJune();
  steps.push_back(testing::LookAtMessage([&](QMessageBox& box) {
    goOffAtAbout = !Part<QPushButton>(window, kGoButtonName).isEnabled();
    gate.Open();
    // The box must still be open once the run has ended; otherwise the run might have waited for
    // it to close.
    endedWhileAboutOpen = RunEnds(window) && box.isVisible();
  }));
  ModalDriver driver(steps);

  Part<QPushButton>(window, kGoButtonName).click();
  QTRY_VERIFY(gate.Reached());
  // Queued, so the box opens from the event loop and the test moves on to its own wait.
  QMetaObject::invokeMethod(&Part<QAction>(window, kAboutCommandName), &QAction::trigger,
                            Qt::QueuedConnection);
  QTRY_VERIFY(driver.AllStepsTaken());

  QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date", "QUELLAT6"}));
  QCOMPARE(driver.unexpected, 0);
  QVERIFY(goOffAtAbout);
  QVERIFY(endedWhileAboutOpen);
  QCOMPARE(watch.statuses, StatusesUpTo(5));
  for (int account = 1; account <= 5; ++account) QCOMPARE(fixture.Picture(account), kWorkedAfter);
  ExpectCommandsOn(window);
}

void WindowRunTest::progressStripShowsCountsThenTheSummary() {
  // Parked after the third of five members, the run is sure to be unfinished while the bar is
  // examined.
  ParkedRun parked(3);
  RunGate& gate = parked.gate;
  MainWindow& window = parked.window;
  QVERIFY(window.OpenMainWindow());
  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  QVERIFY(strip.isHidden());
  QStringList shown;
  // Keeps each text the strip takes, because the last count is soon replaced by the summary and
  // could not be read afterwards.
  QObject::connect(&strip, &ProgressStrip::textChanged, &window, [&](const QString& text) { shown << text; });
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  ModalDriver driver(AnswersFromAprilToJune());

  Part<QPushButton>(window, kGoButtonName).click();
  QTRY_VERIFY(gate.Reached());
  // The count crosses from the worker thread and can arrive after the gate is reached, so it is
  // waited for.
  QTRY_VERIFY(strip.Progress().has_value());  // the run's first count
  QVERIFY(strip.isVisible());
  QVERIFY2(QRegularExpression("^\\d of 5 members").match(strip.text()).hasMatch(), qPrintable(strip.text()));
  // Filled has a value only while the strip shows a bar; with members still to do it must stay
  // below 1.
  QVERIFY(strip.Filled() && *strip.Filled() < 1);
  QCOMPARE(strip.Progress()->membersSelected, 5);
  gate.Open();
  QVERIFY(RunEnds(window));

  // The last count said all were done; then the summary took the bar's place.
  QVERIFY2(shown.contains("5 of 5 members"), qPrintable(shown.join(" | ")));
  QVERIFY(strip.isVisible());
  QVERIFY(!strip.Filled());
  // The result in short, whole in the tooltip and in the dialog a click opens.
  QCOMPARE(strip.text(), "Done: 5 members, 5 changed");
  // Eliding changes a text only when it is too wide, so equality means the whole text fits, with 8
  // pixels left for the edges.
  QCOMPARE(strip.fontMetrics().elidedText(strip.text(), Qt::ElideRight, strip.width() - 8), strip.text());
  // The summary is the first line of the tooltip; further lines may follow it.
  const QString summary = strip.toolTip().section('\n', 0, 0);
  QVERIFY2(WorkedSummary(5).match(summary).hasMatch(), qPrintable(strip.toolTip()));
  QCOMPARE(driver.unexpected, 0);
  // The window keeps its size and its controls their places.
  QCOMPARE(window.centralWidget()->size(), MainWindow().centralWidget()->size());
}

// The file exists but is no database, so Go asks for both dates as usual and the failure comes
// only when the run uses the store. The window must tell it, change neither file and be ready for
// another try.
void WindowRunTest::storeFailureIsToldAndTheWindowStaysUsable() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1234);
  const std::string master = fixture.Dump("master2.mdb");
  std::filesystem::remove("daily.mdb");
  {
    // The block closes the file, and so writes it out, before the window comes to open it.
    QFile notADatabase("daily.mdb");
    QVERIFY(notADatabase.open(QIODevice::WriteOnly));
    notADatabase.write("not a database");
  }

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  auto steps = AnswersFromAprilToJune();
  steps.push_back(testing::LookAtMessage([](QMessageBox& box) {
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(box.standardButtons(), QMessageBox::Ok);
    // 26 is SQLite's code for a file that is not a database.
    QVERIFY2(box.text().startsWith("Database error 26:\n"), qPrintable(box.text()));
    QVERIFY2(box.text().contains("daily.mdb"), qPrintable(box.text()));
    QVERIFY2(box.text().endsWith("\n\nThe run has stopped. No member was stored.\n"
                                 "Every other member is untouched.\n"
                                 "Mend the cause and run again to finish."),
             qPrintable(box.text()));
  }));
  ModalDriver driver(steps);

  Part<QPushButton>(window, kGoButtonName).click();
  QVERIFY(RunEnds(window));

  QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date", "QUELLAT6"}));
  QCOMPARE(driver.unexpected, 0);
  // No member number comes before the word: the run failed before it reached the first member.
  QCOMPARE(watch.statuses, QStringList{"Failed."});
  QVERIFY(window.isVisible());
  ExpectCommandsOn(window);
  QVERIFY(!window.State().store && !window.State().journal);
  QCOMPARE(fixture.Dump("master2.mdb"), master);
  QFile daily("daily.mdb");
  QVERIFY(daily.open(QIODevice::ReadOnly));
  QCOMPARE(daily.readAll(), "not a database");  // untouched by the attempt
  QCOMPARE(Part<ProgressStrip>(window, "progressstrip").text(), "Failed: database error 26, 0 stored");
}

// Without the billing files in its folder, Go says so, naming the folder, before any
// prompt: no date is typed in vain.
void WindowRunTest::missingBillingFilesAreToldBeforeAnyPrompt() {
  LedgerFixture fixture;
  // One missing file is enough: master2.mdb is still there, yet the message names the pair, as
  // both are needed.
  std::filesystem::remove("daily.mdb");
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  QString told;
  // The message is the only step, so a prompt for a date would make the driver's checks fail.
  ModalDriver driver({testing::LookAtMessage([&](QMessageBox& box) { told = box.text(); })});
  Part<QPushButton>(window, kGoButtonName).click();
  QVERIFY(driver.AllStepsTaken() && driver.unexpected == 0);
  QCOMPARE(told, "There is no master2.mdb and daily.mdb in " + window.Folder() +
                     ".\n\nChoose the folder that holds them: Runs > Choose folder...");
  QVERIFY(!window.RunInProgress());
  // SQLite by default creates a file that it is asked to open and does not find. Looking for the
  // files first keeps an empty daily.mdb from appearing.
  QVERIFY(!std::filesystem::exists("daily.mdb"));
  QVERIFY(!std::filesystem::exists(ledger::kJournalFile));
}

// The failure comes between the two halves of member 2: its entries in daily.mdb are written, then
// the trigger refuses its row in master2.mdb. Both halves have to be taken back together.
void WindowRunTest::failureMidMemberLeavesEveryMemberWhole() {
  LedgerFixture fixture;
  for (int account = 1; account <= 3; ++account) AddWorkedMember(fixture, account);
  const QString untouched = QString::fromStdString(fixture.Picture(2));
  // Member 2's balances are written after its balances forward.
  fixture.Exec("master2.mdb",
               "create trigger refuse before update on ar when old.acctnumber = 2 "
               "begin select raise(abort, 'refused by the billing system'); end");

  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  QString told;
  auto steps = AnswersFromAprilToJune();
  steps.push_back(testing::LookAtMessage([&](QMessageBox& box) {
    QCOMPARE(box.icon(), QMessageBox::Critical);
    told = box.text();
  }));
  ModalDriver driver(steps);

  Part<QPushButton>(window, kGoButtonName).click();
  QVERIFY(RunEnds(window));

  QCOMPARE(driver.unexpected, 0);
  QVERIFY2(driver.AllStepsTaken(), qPrintable(driver.titles.join(", ")));
  // 19 is SQLite's constraint error, which raise(abort) in a trigger produces; the trigger's own
  // text comes with it.
  QVERIFY2(told.startsWith("Database error 19:\n"), qPrintable(told));
  QVERIFY2(told.contains("refused by the billing system"), qPrintable(told));
  QCOMPARE(watch.statuses.last(), QString("Failed."));
  // Member 1 is stored when a write came between it and member 2, else untouched with it;
  // the message says which.
  const QString member1 = QString::fromStdString(fixture.Picture(1));
  // These runs use the window's own batches, so the test accepts either outcome but insists that
  // the message agrees with the files.
  if (member1 == kWorkedAfter) {
    QVERIFY2(told.contains("1 member is recalculated and stored.\n"
                           "Member # 2 and every member after it are untouched."),
             qPrintable(told));
  } else {
    QCOMPARE(member1, untouched);
    QVERIFY2(told.contains("No member was stored.\nMember # 1 and every member after it are untouched."),
             qPrintable(told));
  }
  // Untouched includes the balance forward entries that were written before the refusal.
  QCOMPARE(QString::fromStdString(fixture.Picture(2)), untouched);
  QCOMPARE(QString::fromStdString(fixture.Picture(3)), untouched);
  QVERIFY(window.isVisible());
  ExpectCommandsOn(window);
  QVERIFY(!window.State().store && !window.State().journal);
}

void WindowRunTest::theStripSaysWhatGoWillDo() {
  LedgerFixture fixture;
  AddWorkedMember(fixture, 1);
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  const auto& strip = Part<ProgressStrip>(window, "progressstrip");
  QVERIFY(strip.isHidden());  // nothing chosen, nothing to say
  auto& preview = Part<QAction>(window, "previewonly");
  struct Step {
    const char* entry;  // a run entry to choose, or none
    bool preview;
    QString shown;
  };
  // The steps build on one another, for the choice and the preview mark both stay until changed.
  // The third names no entry and only clears the mark, so "Go: preview of all accounts" turns into
  // "Go: all accounts".
  for (const Step& step : {Step{nullptr, true, "Preview only: Go writes nothing"},
                           Step{kAllAccountsEntryName, true, "Go: preview of all accounts"},
                           Step{nullptr, false, "Go: all accounts"},
                           Step{testing::kSingleAccountEntryName, false, "Go: one account"},
                           Step{testing::kSubAccountsEntryName, false, "Go: all SUB-accounts"}}) {
    if (step.entry) Part<QAction>(window, step.entry).trigger();
    preview.setChecked(step.preview);
    QVERIFY(strip.isVisible());
    QCOMPARE(strip.text(), step.shown);
    QCOMPARE(strip.fontMetrics().elidedText(strip.text(), Qt::ElideRight, strip.width() - 8), strip.text());
  }
  QCOMPARE(window.windowTitle(), "Quellat BF 07.07.20a");  // the caption stays as it is
}

// Esc and Runs > "Stop after this member" stop as the close question's Yes does, and the
// window stays: no message, the status box says "Stopped.", never "Done.".
void WindowRunTest::escAndTheStopEntryStopAfterTheMember() {
  const std::function<void(MainWindow&)> esc = [](MainWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); };
  const std::function<void(MainWindow&)> entry = [](MainWindow& w) { Part<QAction>(w, "stoprun").trigger(); };
  // Both ways go through the same steps, and neither raises a question, so the driver needs the
  // two dates alone.
  for (const auto& [name, stop] : {std::pair{"Esc", esc}, std::pair{"the Runs entry", entry}}) {
    ParkedRun parked(2);
    LedgerFixture& fixture = parked.fixture;
    MainWindow& window = parked.window;
    const QString untouched = QString::fromStdString(fixture.Picture(4));
    QVERIFY(window.OpenMainWindow());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(!Part<QAction>(window, "stoprun").isEnabled());  // nothing to stop yet
    Part<QAction>(window, kAllAccountsEntryName).trigger();
    RunWatch watch(window);
    ModalDriver driver(AnswersFromAprilToJune());
    Part<QPushButton>(window, kGoButtonName).click();
    QTRY_VERIFY2(parked.gate.Reached(), name);
    // The entry is on only while there is a run to stop; it is off again at the end of the test.
    QVERIFY(Part<QAction>(window, "stoprun").isEnabled());
    // The prompts have closed: the window is the active one again, as the operator sees it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Can be called directly, unlike a close request, because no modal dialog opens here.
    stop(window);
    const auto& strip = Part<ProgressStrip>(window, "progressstrip");
    // The strip's text shows that the request has been taken. Opening the gate sooner could let
    // the run go past member 2.
    QTRY_COMPARE(strip.text(), "Stopping after this member...");
    parked.gate.Open();
    QVERIFY2(RunEnds(window), name);

    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, qPrintable(driver.titles.join(", ")));
    QCOMPARE(watch.statuses, StatusesUpTo(2));
    QVERIFY(window.isVisible());
    QCOMPARE(strip.text(), "Stopped after 2 of 5");
    QVERIFY(!Part<QAction>(window, "stoprun").isEnabled());
    for (int account = 1; account <= 5; ++account)
      QCOMPARE(QString::fromStdString(fixture.Picture(account)),
               account <= 2 ? QString(kWorkedAfter) : untouched);
    ExpectCommandsOn(window);
    // The result itself records the stop, so it is known from more than the texts shown.
    QVERIFY(window.LastResult() && window.LastResult()->summary.stopped);
  }
}

// The texts of the result dialog a click on the strip opens, or what opened instead.
QStringList ResultShown(ProgressStrip& strip) {
  // Stands until a dialog opens, so a comparison that fails names the reason instead of showing an
  // empty list.
  QStringList lines = {"no dialog opened"};
  ModalDriver driver({[&](QWidget& dialog) {
    // Another dialog is reported by its title, which tells more than missing lines would.
    if (dialog.objectName() != "runresult") {
      lines = {"opened: " + dialog.windowTitle()};
    } else {
      lines.clear();
      // Reads resultline0, resultline1 and so on up to the first number without a label, so a gap
      // in the numbering would hide the lines after it.
      for (int i = 0; auto* label = dialog.findChild<QLabel*>(QString("resultline%1").arg(i)); ++i)
        lines << label->text();
    }
    // Closes whichever dialog came up; left open, it would keep the click that opened it from
    // returning.
    qobject_cast<QDialog*>(&dialog)->reject();
  }});
  // Clicked from the event loop, as the operator's click comes.
  QTimer::singleShot(0, &strip, [&strip] { QTest::mouseClick(&strip, Qt::LeftButton); });
  // Waiting runs the event loop, which delivers the click and lets the driver answer. After 5
  // seconds without a dialog the wait gives up.
  if (!QTest::qWaitFor([&] { return driver.AllStepsTaken(); }, 5000)) return {"no dialog opened"};
  return lines;
}

// Ledger accounts no member has and a ledger without its index end a batch run with
// "Done." and no message: the result tells them.
void WindowRunTest::whatARunNoticesGoesToItsResultNotToAMessage() {
  testing::Schema schema;
  schema.ledgerIndex = false;
  LedgerFixture fixture(schema);
  AddWorkedMember(fixture, 1);
  // Accounts 555 and 556 get entries but no member. They count as 2 in the notice and must not
  // appear among the status texts.
  fixture.AddEntries({{555, 20050410, "1001", 4000, "5"}, {556, 20050410, "1001", 4000, "5"}});
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  RunWatch watch(window);
  {
    // The block ends this driver before ResultShown sets up its own, so that two drivers do not
    // compete for the result dialog.
    ModalDriver driver(AnswersFromAprilToJune());
    Part<QPushButton>(window, kGoButtonName).click();
    QVERIFY(RunEnds(window));
    QCOMPARE(driver.titles, (QStringList{"Select Starting Date", "Select Cutoff Date"}));
    QCOMPARE(driver.unexpected, 0);
  }
  QCOMPARE(watch.statuses, (QStringList{"# 1", "Done."}));

  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  QCOMPARE(strip.text(), "Done: 1 member, 1 changed");
  const QStringList shown = ResultShown(strip);
  QCOMPARE(shown.size(), 4);
  QVERIFY2(shown[0] == "Run 1 recalculated all accounts from 2005-04 b/f to 2005-06-30.",
           qPrintable(shown[0]));
  // Only the beginning is compared, because the time the run took follows. The 11.00 and 130.00
  // are the one member's balance before and after.
  QVERIFY2(
      shown[2].startsWith("1 member processed, 1 balance changed, balance forward 11.00 before and 130.00 "
                          "after, 2 entries rewritten, 1 warning, in "),
      qPrintable(shown[2]));
  // Both notices share one line of the dialog, with an empty line between them. The SQL comes from
  // the code's own constant, so the advice cannot differ from it.
  QCOMPARE(shown[3],
           "daily.mdb holds ledger entries of 2 accounts that no member in ar has; no run touches them.\n"
           "\n"
           "daily.mdb has no index on armonthly (armemberacctnum, architdate).\n"
           "Runs are faster with it. Create it once, while no other program uses the file:\n" +
               QString::fromStdString(std::string(ledger::kLedgerIndexSql)));
}

// A member another program changed during the run is left: the strip says the run is not
// finished, in yellow, and the result says to run again.
void WindowRunTest::membersLeftForAnotherProgramAreNoSuccess() {
  // Parked after member 1, the run has chosen its five members but not yet written member 4, which
  // leaves room for another program's change.
  ParkedRun parked(1);
  MainWindow& window = parked.window;
  QVERIFY(window.OpenMainWindow());
  Part<QAction>(window, kAllAccountsEntryName).trigger();
  {
    ModalDriver driver(AnswersFromAprilToJune());
    Part<QPushButton>(window, kGoButtonName).click();
    QTRY_VERIFY(parked.gate.Reached());
    // Done through the fixture, apart from the run, while the gate holds it. When the run comes to
    // member 4, no row in ar has that number any more.
    parked.fixture.Exec("master2.mdb", "update ar set acctnumber = 99 where acctnumber = 4");  // renumbered
    parked.gate.Open();
    QVERIFY(RunEnds(window));
    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, qPrintable(driver.titles.join(", ")));
  }
  QCOMPARE(Part<StatusBox>(window, kStatusBoxName).text(), "Done.");  // every member was processed

  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  // The status box tells that the run came to its end, the strip whether the work is complete;
  // here the two must differ.
  QCOMPARE(strip.text(), "Not finished: 1 to run again");
  QVERIFY(
      strip.toolTip().contains("Not finished: 1 member was changed by another program during the run and is "
                               "left as before; run again to recalculate it."));
  const QStringList shown = ResultShown(strip);
  // value gives an empty string for a line that is not there, so a short list fails the check with
  // its text printed.
  QVERIFY2(
      shown.value(2).endsWith(" Not finished: 1 member was changed by another program during the run and is "
                              "left as before; run again to recalculate it."),
      qPrintable(shown.join("\n")));
  // The member is named by the number it had when the run began, 4, not by its new number 99.
  QCOMPARE(shown.value(3), "# 4: changed by another program during the run; run again to recalculate it.");
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::WindowRunTest)
#include "WindowRunTest.moc"
