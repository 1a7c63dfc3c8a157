// The parts a run in the window is made of, one by one: the texts of the progress strip
// and the stop question, the strip itself, the operator that carries a run's calls to the
// window's thread, the worker thread, and the change table's model and CSV.
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "recalc/ChangeReportCsv.h"
#include "tests/window/WindowParts.h"
#include "ui/window/ChangesDialog.h"
#include "ui/window/ChangesModel.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/RunOperator.h"
#include "ui/window/WindowTexts.h"
#include "ui/window/WorkerThread.h"

namespace quellat::ui {
namespace {

using std::chrono::seconds;
using testing::ChangesColumn;

constexpr recalc::MessageStyle kYesNo{recalc::Buttons::YesNo};

// An operator that notes each call and the thread it came on, and answers as told.
class NotingOperator : public recalc::Operator {
 public:
  // The call is noted before the throw, so a test finds "message throw" in the log as well as the
  // exception on the calling side.
  recalc::Answer Message(const std::string& text, recalc::MessageStyle,
                         const std::optional<std::string>&) override {
    Note("message " + text);
    if (text == "throw") throw std::invalid_argument("no such style");
    return recalc::Answer::Yes;
  }
  recalc::Answer Ask(recalc::QuestionId question, const std::string& text, recalc::MessageStyle,
                     const std::optional<std::string>&) override {
    Note("question " + std::to_string(static_cast<int>(question)) + " " + text);
    return recalc::Answer::Yes;
  }
  std::string Prompt(recalc::PromptId prompt, const std::string& text, const std::string&,
                     const std::string&) override {
    Note("prompt " + std::to_string(static_cast<int>(prompt)) + " " + text);
    return "typed";
  }
  void WriteStatus(const std::string& text, bool) override { Note("status " + text); }
  void Yield() override { Note("yield"); }
  bool FileExists(const std::string& name) override {
    Note("file " + name);
    return name == "there";
  }
  void ShowProgress(const recalc::RunProgress& progress) override {
    Note("progress " + std::to_string(progress.membersDone));
  }
  void ShowLockWait(std::string_view fileName) override { Note("lock " + std::string(fileName)); }

  QStringList calls;
  bool allOnWindowThread = true;

 private:
  // Compares the calling thread with the application's. The flag can only go from true to false,
  // so a single stray call still shows at the end.
  void Note(const std::string& call) {
    calls << QString::fromStdString(call);
    if (QThread::currentThread() != qApp->thread()) allOnWindowThread = false;
  }
};

// Takes whole amounts and scales them to Money's units: 11 becomes 11 * kUnitsPerWhole. An empty
// optional leaves the field unset, which is not the same as 0: the table shows nothing for it and
// sorts it last.
recalc::MemberChanges Member(std::string account, std::optional<std::int64_t> before,
                             std::optional<std::int64_t> after) {
  recalc::MemberChanges member;
  member.account = std::move(account);
  if (before) member.balfwdBefore = ledger::Money::FromUnits(*before * ledger::Money::kUnitsPerWhole);
  if (after) member.balfwdAfter = ledger::Money::FromUnits(*after * ledger::Money::kUnitsPerWhole);
  return member;
}

}  // namespace

class RunPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void textsSayHowFarARunIs();
  void stripFillsAndKeepsTheWholeTextInItsTooltip();
  void runOperatorCallsTheWindowOnItsThread();
  void workerThreadHandsBackWhatTheWorkThrew();
  void changesModelSortsNumbersAsNumbers();
  void memberReportIsWrittenOrTheFailureSaid();
};

void RunPartsTest::textsSayHowFarARunIs() {
  QCOMPARE(StopQuestionText(recalc::RunProgress{1072, 5000, {}, seconds(42)}),
           std::string("A run is in progress (1,072 of 5,000 members done). Stop after this member?"));
  QCOMPARE(StopQuestionText(std::nullopt), std::string("A run is in progress. Stop after this member?"));
  QCOMPARE(FolderText("/srv/billing"), std::string("Folder: /srv/billing"));
}

void RunPartsTest::stripFillsAndKeepsTheWholeTextInItsTooltip() {
  QWidget window;
  window.resize(400, 100);
  ProgressStrip strip(&window);
  strip.setGeometry(10, 70, 300, 16);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(strip.isHidden());  // until a run begins

  strip.BeginRun(false);
  QVERIFY(strip.isVisible());
  // An engaged 0 differs from the empty optional that ShowResult leaves further down: the run has
  // begun with nothing done.
  QCOMPARE(strip.Filled(), std::optional<double>(0));
  QVERIFY(!strip.Progress());
  QSignalSpy clicks(&strip, &ProgressStrip::clicked);
  QTest::mouseClick(&strip, Qt::LeftButton);
  QCOMPARE(clicks.count(), 0);  // a run going on has no result to open yet

  strip.ShowProgress({250, 1000, std::chrono::milliseconds(5000), seconds(15)});
  QCOMPARE(strip.text(), "250 of 1,000 members, about 15 s left");
  QCOMPARE(strip.Filled(), std::optional<double>(0.25));
  QCOMPARE(strip.Progress()->membersDone, 250);
  // The bar fills the first quarter; the groove shows beyond it. The bottom row holds no text.
  const QImage drawn = strip.grab().toImage();
  const int bottom = drawn.height() - 1;
  // Points are taken from the image's own size, since a grab may have more pixels than the widget
  // on a scaled display. At 300 wide they are x = 30 and x = 270, on either side of the fill's
  // edge at 75.
  QCOMPARE(drawn.pixelColor(drawn.width() / 10, bottom), QColor(0, 0, 128));
  QCOMPARE(drawn.pixelColor(drawn.width() * 9 / 10, bottom), QColor(72, 0, 0));

  strip.ShowLockWait("daily.mdb");
  QCOMPARE(strip.text(), "waiting for daily.mdb, locked by another program");
  QCOMPARE(strip.Filled(), std::optional<double>(0.25));  // the bar stays where the run was

  struct ResultCase {
    QString text;
    bool cut;
  };
  // Three hundred letters cannot fit in 300 pixels, so the tooltip must hold what the strip cuts
  // off, while text() still gives the whole. A text that fits gets no tooltip.
  for (const ResultCase& c : {ResultCase{"Done in 1 s.", false}, ResultCase{QString(300, 'x'), true}}) {
    strip.ShowResult(c.text, false);
    QCOMPARE(strip.text(), c.text);
    QVERIFY(!strip.Filled());
    QCOMPARE(strip.toolTip(), c.cut ? c.text : QString());
  }
  // A wider strip holds what a narrow one cuts.
  strip.resize(4000, 16);
  // No ShowResult comes between: the resize alone has to clear the tooltip.
  QCOMPARE(strip.toolTip(), QString());
  // A result's detail is its tooltip, and a click on it asks for the whole.
  strip.resize(300, 16);
  strip.ShowResult("Done: 3 members, 2 changed", true, "3 members processed, ...");
  QCOMPARE(strip.toolTip(), "3 members processed, ...");
  // Drawn in yellow: the text needs the operator's attention.
  QVERIFY(strip.grab().toImage().pixelColor(0, 0) != QColor(255, 255, 0));
  bool yellow = false;
  const QImage attention = strip.grab().toImage();
  // Where a letter's stroke falls depends on the font, so the whole image is searched, up to the
  // first pure yellow pixel; blended edge pixels do not count.
  for (int x = 0; x < attention.width() && !yellow; ++x)
    for (int y = 0; y < attention.height() && !yellow; ++y)
      yellow = attention.pixelColor(x, y) == QColor(255, 255, 0);
  QVERIFY(yellow);
  QTest::mouseClick(&strip, Qt::LeftButton);
  QCOMPARE(clicks.count(), 1);

  strip.BeginRun(true);
  QVERIFY(!strip.Progress());  // the last run's count is forgotten
  QCOMPARE(strip.text(), "Preview: starting");
  strip.ShowProgress({250, 1000, std::chrono::milliseconds(5000), seconds(15)});
  QCOMPARE(strip.text(), "Preview: 250 of 1,000 members, about 15 s left");
  strip.ShowStopping();
  QCOMPARE(strip.text(), "Stopping after this member...");
}

void RunPartsTest::runOperatorCallsTheWindowOnItsThread() {
  NotingOperator window;
  // A bare QObject made here belongs to the test's main thread, and that thread is what the
  // operator is to carry the calls to.
  QObject windowThread;
  RunOperator op(windowThread, window);

  // These start as something other than what is expected (No for Yes, missing true for false), so
  // a call that brings nothing back fails the test.
  recalc::Answer answer = recalc::Answer::No;
  std::string typed;
  bool there = false, missing = true, stopSeen = true, stopAfterRequest = false;
  QString thrown;
  std::atomic<bool> finished = false;
  // The lambda writes this function's locals by reference, so the results are read only after
  // join(). Just `finished` is atomic, because it is polled while the thread still runs.
  std::thread run([&] {
    stopSeen = op.StopRequested();
    op.WriteStatus("# 1", true);
    op.ShowProgress({1, 3, {}, std::nullopt});
    op.WriteStatus("# 2", true);
    op.ShowLockWait("daily.mdb");
    answer = op.Ask(recalc::QuestionId::ZeroAccountWithoutEntries, "zero it?", kYesNo, std::nullopt);
    typed = op.Prompt(recalc::PromptId::CutoffDate, "date?", "Select", "");
    there = op.FileExists("there");
    missing = op.FileExists("missing");
    op.Yield();  // nothing for the window to do
    try {
      op.Message("throw", recalc::style::kPlain, std::nullopt);
    } catch (const std::invalid_argument& error) {
      thrown = error.what();
    }
    op.WriteStatus("Done.", true);
    op.RequestStop();
    stopAfterRequest = op.StopRequested();
    finished = true;
  });
  // qWaitFor keeps the event loop turning, which is what delivers the calls. Joining first would
  // block both threads: the run waits for Ask's answer while this thread waits for the run.
  QVERIFY(QTest::qWaitFor([&] { return finished.load(); }, 5000));
  run.join();
  QCoreApplication::processEvents();  // what was posted last

  // The order is that of the calls, whether they wait for an answer or not. Yield and the stop
  // request are absent because they stay within the operator.
  QCOMPARE(window.calls,
           (QStringList{"status # 1", "progress 1", "status # 2", "lock daily.mdb",
                        QString("question %1 zero it?")
                            .arg(static_cast<int>(recalc::QuestionId::ZeroAccountWithoutEntries)),
                        QString("prompt %1 date?").arg(static_cast<int>(recalc::PromptId::CutoffDate)),
                        "file there", "file missing", "message throw", "status Done."}));
  QVERIFY(window.allOnWindowThread);
  QVERIFY(answer == recalc::Answer::Yes);
  QCOMPARE(typed, std::string("typed"));
  QVERIFY(there && !missing);
  QCOMPARE(thrown, "no such style");
  QVERIFY(!stopSeen && stopAfterRequest);
  // On the window's own thread a call would wait for itself.
  QVERIFY_THROWS_EXCEPTION(std::logic_error, op.Message("here", recalc::style::kPlain, std::nullopt));
}

void RunPartsTest::workerThreadHandsBackWhatTheWorkThrew() {
  WorkerThread worker;
  QObject receiver;
  QStringList order;
  struct Case {
    const char* name;
    std::function<void()> work;
    QString failure;  // empty: the work returns
  };
  const std::vector<Case> cases = {
      {"returns",
       [&] {
         // The numbers are posted to the receiver on the main thread, so i is copied: the loop may
         // have ended by the time they run. The list is captured by reference and changed on the
         // main thread alone.
         for (int i = 1; i <= 3; ++i)
           QMetaObject::invokeMethod(
               &receiver, [&order, i] { order << QString("posted %1").arg(i); }, Qt::QueuedConnection);
       },
       ""},
      {"throws", [] { throw std::runtime_error("the disk is full"); }, "the disk is full"},
  };
  for (const Case& c : cases) {
    order.clear();
    bool done = false;
    QString failure;
    bool onWindowThread = false;
    // The second function gets a null pointer when the work returned, and otherwise the exception,
    // whose text can be read only by rethrowing it.
    worker.Start(c.work, [&](std::exception_ptr thrown) {
      onWindowThread = QThread::currentThread() == qApp->thread();
      order << "done";
      done = true;
      if (!thrown) return;
      try {
        std::rethrow_exception(thrown);
      } catch (const std::runtime_error& error) {
        failure = error.what();
      }
    });
    // Busy must hold even if the work has already returned: its end is reported through this
    // thread's event loop, which does not turn before qWaitFor. That is also why the second Start
    // is sure to be refused.
    QVERIFY2(worker.Busy(), c.name);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, worker.Start([] {}, [](std::exception_ptr) {}));
    QVERIFY2(QTest::qWaitFor([&] { return done; }, 5000), c.name);
    QVERIFY2(!worker.Busy() && onWindowThread, c.name);
    QCOMPARE(failure, c.failure);
    // What the work posted must be handled before its end is told; the throwing case posts nothing
    // to compare.
    if (c.failure.isEmpty()) QCOMPARE(order, (QStringList{"posted 1", "posted 2", "posted 3", "done"}));
  }

  // Waiting handles the window's events: the work's question gets its answer.
  QObject windowThread;
  NotingOperator window;
  RunOperator op(windowThread, window);
  recalc::Answer answer = recalc::Answer::No;
  // Message blocks the worker until this thread answers, so waiting without handling events would
  // leave both stuck.
  worker.Start([&] { answer = op.Message("stop?", kYesNo, std::nullopt); }, [](std::exception_ptr) {});
  worker.WaitHandlingEvents();
  QVERIFY(!worker.Busy());
  QVERIFY(answer == recalc::Answer::Yes);
}

void RunPartsTest::changesModelSortsNumbersAsNumbers() {
  // Sorted as texts the accounts would run 10, 100, 1234.5, 9, so a text sort cannot pass. Account
  // 9 has no amount before, account 10 none after.
  std::vector<recalc::MemberChanges> members = {Member("100", 11, 100), Member("9", std::nullopt, 9),
                                                Member("10", 11, std::nullopt), Member("1234.5", 3, 3)};
  members[3].warnings = {"a text in archittotal", "no opening BALFWD"};
  members[3].changedElsewhere = true;
  ChangesModel model(members);
  QSortFilterProxyModel sorted;
  sorted.setSourceModel(&model);
  sorted.setSortRole(ChangesModel::kSortRole);
  // Reads through the proxy, so it gives the order shown; until sort() is called that is the
  // model's own order.
  auto column = [&](int c) {
    QStringList cells;
    for (int row = 0; row < sorted.rowCount(); ++row) cells << sorted.index(row, c).data().toString();
    return cells;
  };

  QCOMPARE(model.rowCount(), 4);
  QCOMPARE(model.columnCount(), 8);
  QCOMPARE(column(ChangesColumn("balfwd_before")), (QStringList{"11.00", "", "11.00", "3.00"}));
  // 100 less 11 is 89.00. With either amount absent there is no difference, whereas 3 less 3 shows
  // as 0.00.
  QCOMPARE(column(ChangesColumn("difference")), (QStringList{"89.00", "", "", "0.00"}));
  QCOMPARE(model.index(3, ChangesColumn("warnings")).data().toString(),
           "a text in archittotal; no opening BALFWD; left: changed by another program during the run");
  // Every heading, with its tooltip, and the side its cells keep to.
  struct HeadingCase {
    const char* caption;
    const char* tooltip;
    Qt::Alignment alignment;
  };
  const std::vector<HeadingCase> headings = {
      {"Account", "The member's account number", Qt::AlignRight},
      {"Balfwd before", "ar's balance forward before the run", Qt::AlignRight},
      {"Balfwd after", "ar's balance forward after the run", Qt::AlignRight},
      {"Difference", "After less before", Qt::AlignRight},
      {"Entries", "Ledger entries walked in the run's range", Qt::AlignRight},
      {"Rewritten", "Later BALFWD entries written", Qt::AlignRight},
      {"Changed", "Of the BALFWD entries written, those whose total changed", Qt::AlignRight},
      {"Warnings", "Odd data met in the member's ledger or ar row", Qt::AlignLeft},
  };
  // The column count was checked to be 8 above, as many as there are headings here, so the index
  // stays in range.
  for (int section = 0; section < model.columnCount(); ++section) {
    const HeadingCase& h = headings[static_cast<std::size_t>(section)];
    QCOMPARE(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), h.caption);
    QCOMPARE(model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(), h.tooltip);
    QCOMPARE(model.index(0, section).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
             h.alignment | Qt::AlignVCenter);
  }

  // Amounts keep every place they have, and at least the cents.
  struct AmountCase {
    std::int64_t units;
    const char* text;
  };
  // 10,000 units make one whole: 455500 is 45.55, with its two trailing zeros dropped, while 412
  // keeps four places as 0.0412. 450000 keeps two zeros to show the cents.
  for (const AmountCase& c :
       {AmountCase{450000, "45.00"}, AmountCase{455000, "45.50"}, AmountCase{455500, "45.55"},
        AmountCase{412, "0.0412"}, AmountCase{-25000, "-2.50"}}) {
    recalc::MemberChanges member;
    member.balfwdAfter = ledger::Money::FromUnits(c.units);
    QCOMPARE(ChangesModel({member}).index(0, ChangesColumn("balfwd_after")).data().toString(),
             QString(c.text));
  }

  struct SortCase {
    int column;
    QStringList accounts;  // ascending; an amount that is not there comes last
  };
  // For balfwd_before, 1234.5 has 3, 100 and 10 both have 11, and 9 has none. The tie keeps the
  // order the rows had, 100 ahead of 10.
  for (const SortCase& c : {SortCase{ChangesColumn("account"), {"9", "10", "100", "1234.5"}},
                            SortCase{ChangesColumn("balfwd_after"), {"1234.5", "9", "100", "10"}},
                            SortCase{ChangesColumn("balfwd_before"), {"1234.5", "100", "10", "9"}}}) {
    sorted.sort(c.column, Qt::AscendingOrder);
    QCOMPARE(column(ChangesColumn("account")), c.accounts);
  }
}

void RunPartsTest::memberReportIsWrittenOrTheFailureSaid() {
  QTemporaryDir dir;
  const std::vector<recalc::MemberChanges> members = {Member("9", 11, 9), Member("10", 11, 10)};
  const QString file = dir.filePath("changes.csv");
  QVERIFY(WriteMemberReport(file, members));
  QFile written(file);
  QVERIFY(written.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(written.readAll()),
           QString("%1\n%2\n%3\n")
               .arg(QString::fromStdString(recalc::MemberReportHeader()),
                    QString::fromStdString(recalc::MemberReportLine(members[0])),
                    QString::fromStdString(recalc::MemberReportLine(members[1]))));
  // The folder does not exist, so the file cannot be created; the failure comes back as false, not
  // as an exception.
  QVERIFY(!WriteMemberReport(dir.filePath("no such folder/changes.csv"), members));
}

}  // namespace quellat::ui

// Provides the application object that qApp refers to above. The .moc include after it is needed
// because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(quellat::ui::RunPartsTest)
#include "RunPartsTest.moc"
