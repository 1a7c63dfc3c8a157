/*
 * Checks the main window from outside: its looks, menus, start, run entries, About box and ways of
 * closing, together with the helpers for twips, centring, the icon and the start folder. Tests
 * that depend on the files around them first enter a temporary working directory, since the window
 * takes its folder from the process. Widgets and actions are found by object name through Part,
 * then triggered or clicked as a user would. Where a message box is due, a ModalDriver is set up
 * before the step that opens it, and its titles are compared afterwards.
 */
#include "ui/window/MainWindow.h"
#include "ui/window/StatusBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <set>

#include "tests/window/ModalDriver.h"
#include "tests/window/WindowParts.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StartFolder.h"
#include "ui/window/Twips.h"
#include "ui/window/WindowIcon.h"

namespace quellat::ui {
namespace {

using recalc::RunMode;
using testing::kAllAccountsEntryName;
using testing::kMasterAccountsEntryName;
using testing::kRunEntries;
using testing::kSingleAccountEntryName;
using testing::kSubAccountsEntryName;
using testing::ModalDriver;
using testing::Part;

// Each test works in an empty folder of its own.
class EmptyWorkingDir {
 public:
  // previous_ is declared before dir_ and so initialized first, but what matters is that both are
  // set before the body changes the directory.
  EmptyWorkingDir() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
  // Goes back before dir_ is destroyed, as QTemporaryDir removes its folder then and some
  // platforms refuse to remove a directory that a process is working in.
  ~EmptyWorkingDir() { QDir::setCurrent(previous_); }
  QStringList Contents() const {
    // An empty list means that a test left nothing behind; hidden files are not listed.
    return QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  }
  // Files under the billing files' names, as the folder chooser looks for them.
  void AddBillingFiles() const {
    for (const char* name : {"master2.mdb", "daily.mdb"}) {
      QFile file(QDir(dir_.path()).filePath(name));
      // Opening for writing creates the file, and the QFile closes it at the end of each pass. The
      // files stay empty, so they serve only where their names matter, not for a run that reads
      // them.
      file.open(QIODevice::WriteOnly);
    }
  }

 private:
  QString previous_;
  QTemporaryDir dir_;
};

}  // namespace

// Qt Test runs each private slot as a test, in the order declared, so a new test has to be
// declared here as well as defined. A failed QCOMPARE or QVERIFY returns from the function it
// stands in, and the later checks rely on the earlier ones having held.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void looksAsDesigned();
  void menusListTheirEntries();
  void showsTheFolderItWorksOn();
  void startFolderComesFromTheArguments();
  void iconShowsFourArrowsToTheCorners();
  void twipsBecomePixels();
  void centringMayGiveANegativeEdge();
  void startsCentredWithGoFocused();
  void refusesToStartDuringMonthlyProcessing();
  void runEntriesMarkAndSetTheKindOfRun();
  void aboutShowsItsText();
  void exitAndCloseRequestEndAtOnce();
};

void MainWindowTest::looksAsDesigned() {
  EmptyWorkingDir dir;
  // Without these files the strip would show its "No billing files" text, and the check below that
  // it is hidden would fail.
  dir.AddBillingFiles();
  MainWindow window;
  const qreal dpiX = window.screen()->logicalDotsPerInchX();
  const qreal dpiY = window.screen()->logicalDotsPerInchY();
  // Converts a design rectangle in twips to pixels, each axis by its own resolution. At 96 dpi
  // Go's 240, 240, 1575, 540 becomes 16, 16, 105, 36.
  auto pixels = [&](int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY), TwipsToPixels(width, dpiX),
                 TwipsToPixels(height, dpiY));
  };
  QCOMPARE(window.objectName(), "quellat6");
  QCOMPARE(window.windowTitle(), "Quellat BF 07.07.20a");
  QCOMPARE(window.centralWidget()->size(), pixels(0, 0, 3810, 1050).size());

  auto& go = Part<QPushButton>(window, kGoButtonName);
  auto& status = Part<StatusBox>(window, kStatusBoxName);
  QCOMPARE(go.geometry(), pixels(240, 240, 1575, 540));
  QCOMPARE(status.geometry(), pixels(2040, 210, 1575, 540));
  QCOMPARE(go.text(), "&Go");
  QCOMPARE(status.text(), QString());
  QStringList tabOrder;  // from the window on: the status box first, Go second
  // The focus chain is a ring that leads back to the window, which ends the loop. It also holds
  // widgets that Tab skips, so only those with a Tab focus policy are kept.
  for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain())
    if (w->focusPolicy() & Qt::TabFocus) tabOrder << w->objectName();
  QCOMPARE(tabOrder, (QStringList{"helpwindow", "Command1"}));

  struct FontCase {
    QWidget* part;
    qreal pointSize;
  };
  for (const FontCase& c : {FontCase{&go, 8.25}, FontCase{&status, 13.5}}) {
    const QFont font = c.part->font();
    QCOMPARE(font.pointSizeF(), c.pointSize);
    QCOMPARE(font.weight(), QFont::Bold);
    // The family may be asked for by name or through the sans-serif hint. QFontInfo then describes
    // the font the system really matched, so the next check shows that bold survives the matching.
    QVERIFY(font.family() == "MS Sans Serif" || font.styleHint() == QFont::SansSerif);
    QVERIFY(QFontInfo(font).bold());
  }

  // The progress strip lies below the controls inside the client area, hidden until
  // there is something to say.
  auto& strip = Part<ProgressStrip>(window, "progressstrip");
  QVERIFY(window.centralWidget()->rect().contains(strip.geometry()));
  // QRect::bottom() is the last row inside the rectangle, hence the strict comparison. At 96 dpi
  // Go ends at row 51 and the status box at row 49, so the strip may start at row 52.
  QVERIFY(strip.geometry().top() > std::max(go.geometry().bottom(), status.geometry().bottom()));

  // The client area is dark red around the controls; the menu bar is not.
  window.show();
  // The colours are taken from what the widgets paint, so the window is given time to appear
  // before anything is grabbed.
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(strip.isHidden());
  const QImage client = window.centralWidget()->grab().toImage();
  // Two points near opposite corners and one in the gap between the controls: at 96 dpi Go ends at
  // x 120 and the status box starts at 136, so the third point is at 125.
  for (QPoint at : {QPoint(2, 2), QPoint(client.width() - 2, client.height() - 2),
                    QPoint(go.geometry().right() + 5, go.geometry().center().y())})
    QCOMPARE(client.pixelColor(at), QColor(128, 0, 0));
  QVERIFY(window.menuBar()->grab().toImage().pixelColor(2, 2) != QColor(128, 0, 0));
  // Images in different formats compare unequal even when they look alike, so both sides are
  // brought to RGB32 first.
  QCOMPARE(window.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_RGB32),
           WindowIconImage().convertToFormat(QImage::Format_RGB32));
}

void MainWindowTest::menusListTheirEntries() {
  // The Folder entry is compared below with whatever directory the process is in, so this test
  // needs no folder of its own.
  MainWindow window;
  const QList<QAction*> menuBarEntries = window.menuBar()->actions();
  QCOMPARE(menuBarEntries.size(), 3);
  QCOMPARE(menuBarEntries[0]->text(), "Select");
  QCOMPARE(menuBarEntries[0]->menu()->objectName(), "chooseone");
  QCOMPARE(menuBarEntries[1]->text(), "About");
  QCOMPARE(menuBarEntries[1]->menu(), nullptr);  // a command of its own, without a list
  QCOMPARE(menuBarEntries[2]->text(), "&Runs");  // after the menus the window always had; Alt+R

  const QStringList captions = {"Recalculate a Single Account",
                                "Recalculate all MASTER accounts only",
                                "Recalculate all SUB-accounts only",
                                "Recalculate ALL Master and Sub Accounts",
                                "",
                                "Exit"};
  const QList<QAction*> select = menuBarEntries[0]->menu()->actions();
  // A wrong count ends the test here, before the loop could index past the end of captions.
  QCOMPARE(select.size(), captions.size());
  for (int i = 0; i < select.size(); ++i) {
    QCOMPARE(select[i]->text(), captions[i]);
    // Entry 4 is the separator with the empty caption. The four before it are the kinds of run,
    // which can carry a mark; none does until one is chosen.
    QCOMPARE(select[i]->isSeparator(), i == 4);
    QCOMPARE(select[i]->isCheckable(), i < 4);
    QVERIFY(!select[i]->isChecked());
    QVERIFY(select[i]->shortcut().isEmpty());
  }
  // The form's control names, spelled out here so that they cannot drift with the code's.
  const QStringList selectNames = {"recalcsingle", "recalcmaster", "recalcsub", "recalcall", "bar", "exit"};
  for (int i = 0; i < select.size(); ++i) QCOMPARE(select[i]->objectName(), selectNames[i]);
  // Ties kRunEntries to the menu's order, so the constants the other tests use name these same
  // four entries.
  for (int i = 0; i < 4; ++i) QCOMPARE(select[i]->objectName(), kRunEntries[i]);
  QCOMPARE(menuBarEntries[1]->objectName(), "about");
  QVERIFY(menuBarEntries[1]->shortcut().isEmpty());

  struct RunsEntry {
    QString caption;  // empty for a separator
    bool enabled;
    bool checkable;
  };
  // Each entry has an access key of its own; Stop is Esc, usable only during a run.
  const std::vector<RunsEntry> runsEntries = {
      {"Folder: " + QDir::toNativeSeparators(QDir::currentPath()), false, false},
      {"Choose &folder...", true, false},
      {"", true, false},
      {"&Preview only", true, true},
      {"&Stop after this member", false, false},
      {"", true, false},
      {"&Result of the last run...", true, false},
      {"&Changes of the last run...", true, false},
      {"&Undo the last run...", true, false},
      {"", true, false},
      {"Run &history...", true, false},
  };
  const QList<QAction*> runs = menuBarEntries[2]->menu()->actions();
  // The loop pairs entries by position, so the sizes must agree first. The cast is there because
  // QCOMPARE wants both sides of one type.
  QCOMPARE(runs.size(), static_cast<qsizetype>(runsEntries.size()));
  for (int i = 0; i < runs.size(); ++i) {
    const RunsEntry& expected = runsEntries[static_cast<std::size_t>(i)];
    QCOMPARE(runs[i]->isSeparator(), expected.caption.isEmpty());
    QCOMPARE(runs[i]->text(), expected.caption);
    QCOMPARE(runs[i]->isEnabled(), expected.enabled);
    QCOMPARE(runs[i]->isCheckable(), expected.checkable);
    QVERIFY(!runs[i]->isChecked());
  }
  QCOMPARE(Part<QAction>(window, "stoprun").shortcut(), QKeySequence(Qt::Key_Escape));
}

void MainWindowTest::showsTheFolderItWorksOn() {
  EmptyWorkingDir dir;
  MainWindow window;
  const QString folder = QDir::toNativeSeparators(QDir::currentPath());
  QCOMPARE(window.Folder(), folder);
  QCOMPARE(window.centralWidget()->toolTip(), "Folder: " + folder);
  QCOMPARE(Part<QAction>(window, "folder").text(), "Folder: " + folder);
  QCOMPARE(window.windowTitle(), "Quellat BF 07.07.20a");  // the caption does not name it
  // No billing files here: the strip says so, naming the folder, before anything is asked.
  const auto& strip = Part<ProgressStrip>(window, "progressstrip");
  // The window has not been shown, so isVisible would be false for its children whatever their
  // state. isHidden asks about the strip itself.
  QVERIFY(!strip.isHidden());
  QCOMPARE(strip.text(), "No billing files in " + folder + ": Runs > Choose folder");
  // Neither the Go button nor the status box has a tooltip of its own: pointing at them
  // shows the client area's.
  QVERIFY(Part<QPushButton>(window, kGoButtonName).toolTip().isEmpty());
  QVERIFY(Part<StatusBox>(window, kStatusBoxName).toolTip().isEmpty());
}

// quellat DIR first, then the folder it is started in when that holds the billing files,
// then the folder it last worked on.
void MainWindowTest::startFolderComesFromTheArguments() {
  EmptyWorkingDir dir;
  const QString start = QDir::currentPath();
  // These paths are relative and land in the temporary folder, which is the working directory at
  // this point.
  for (const char* folder : {"billing", "billing/sub", "remembered", "empty"}) QVERIFY(QDir().mkpath(folder));
  for (const char* file : {"notafolder", "billing/master2.mdb", "billing/daily.mdb", "remembered/master2.mdb",
                           "remembered/daily.mdb", "server/quellat.ini"}) {
    // The list above does not make "server", so it is made here. For "notafolder" the path is ".",
    // which exists already.
    QDir().mkpath(QFileInfo(file).path());
    QFile made(file);
    QVERIFY(made.open(QIODevice::WriteOnly));
  }
  // One start of the program: where it begins, which folder was remembered, what it was given, and
  // either how its refusal begins or that it goes on. folderAfter is checked in both cases.
  struct Case {
    const char* name;
    QString startIn;
    QString remembered;
    QStringList arguments;
    QString refusalStart;  // empty: the program goes on
    QString folderAfter;
  };
  // The remembered folder differs from the expected one wherever an argument or the starting
  // folder should win, so taking the wrong source shows. With "billing" given and "remembered"
  // stored, for example, only start/billing passes.
  const std::vector<Case> cases = {
      {"a folder", start, start + "/remembered", {"billing"}, "", start + "/billing"},
      {"a billing file stands for its folder", start, "", {"billing/daily.mdb"}, "", start + "/billing"},
      {"a folder without files, as asked", start, start + "/remembered", {"empty"}, "", start + "/empty"},
      {"started in a folder with the files",
       start + "/billing",
       start + "/remembered",
       {},
       "",
       start + "/billing"},
      {"started where a quellat.ini is", start + "/server", start + "/remembered", {}, "", start + "/server"},
      {"started elsewhere: the remembered folder",
       start,
       start + "/remembered",
       {},
       "",
       start + "/remembered"},
      {"a remembered folder that lost its files", start, start + "/empty", {}, "", start},
      {"nothing remembered", start, "", {}, "", start},
      {"a missing folder", start, "", {"missing"}, "Quellat cannot work in the folder \"missing\"", start},
      {"a file", start, "", {"notafolder"}, "Quellat cannot work in the folder \"notafolder\"", start},
      {"two folders", start, "", {"billing", "billing"}, "Usage: quellat [DIR]\n", start},
  };
  for (const Case& c : cases) {
    // An earlier case may have moved the process, and relative arguments such as
    // "billing/daily.mdb" depend on where it is, so each case sets the directory and the
    // remembered folder again.
    QVERIFY(QDir::setCurrent(c.startIn));
    RememberFolder(c.remembered);
    const std::optional<std::string> refusal = EnterStartFolder(c.arguments);
    // Holds when a refusal came exactly where one is expected: has_value() and isEmpty() must be
    // opposites.
    QVERIFY2(refusal.has_value() != c.refusalStart.isEmpty(), c.name);
    // Only the beginning is compared, which leaves the rest of the message free to change.
    if (refusal) QVERIFY2(QString::fromStdString(*refusal).startsWith(c.refusalStart), refusal->c_str());
    // A refused start must also leave the process where it was; those cases expect start.
    QVERIFY2(QDir::currentPath() == c.folderAfter, c.name);
  }
  QVERIFY(QDir::setCurrent(start));
  // What is remembered lives in the user's settings, apart from the tests' own folder.
  RememberFolder(start + "/billing");
  QCOMPARE(RememberedFolder(), start + "/billing");
  // On Unix, Qt keeps user settings below XDG_CONFIG_HOME when it is set, so this shows that the
  // test writes its remembered folder there.
  QVERIFY(QSettings("Quellat", "quellat").fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

void MainWindowTest::iconShowsFourArrowsToTheCorners() {
  const QImage icon = WindowIconImage();
  QCOMPARE(icon.size(), QSize(32, 32));
  QVERIFY(icon.colorCount() <= 16);

  const QRgb black = qRgb(0, 0, 0), red = qRgb(255, 0, 0), yellow = qRgb(255, 255, 0),
             white = qRgb(255, 255, 255);
  // Collecting the colour of every pixel makes the comparison work both ways: a fifth colour fails
  // it, and so does one of the four that is never drawn.
  std::set<QRgb> used;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) used.insert(icon.pixel(x, y));
  QCOMPARE(used, (std::set<QRgb>{black, red, yellow, white}));

  // With the icon equal to both its mirror images, probing the top left quarter is enough: what
  // holds at (2, 1) holds at (29, 1), (2, 30) and (29, 30) too.
  QCOMPARE(icon.mirrored(true, false), icon);
  QCOMPARE(icon.mirrored(false, true), icon);
  // The arrows are drawn in red and yellow together, so a filled pixel may be either.
  auto checked = [&](int x, int y) { return icon.pixel(x, y) == red || icon.pixel(x, y) == yellow; };
  QCOMPARE(icon.pixel(0, 0), white);                         // the arrowhead's right angle sits in the corner
  QVERIFY(checked(2, 1) && checked(1, 2) && checked(3, 3));  // the head is filled
  QVERIFY(checked(10, 10) && checked(15, 15));               // the shaft runs to the centre
  QCOMPARE(icon.pixel(15, 1), black);                        // between two arrows, on the edges
  QCOMPARE(icon.pixel(1, 15), black);
  QCOMPARE(icon.pixel(12, 3), black);
}

void MainWindowTest::twipsBecomePixels() {
  struct Case {
    int twips;
    qreal dpi;
    int pixels;
  };
  // An inch has 1440 twips, so the result is twips * dpi / 1440: 3810 at 96 dpi gives 254. 1050 at
  // 120 dpi gives 87.5 and must round up to 88.
  for (const Case& c :
       {Case{3810, 96, 254}, Case{1050, 96, 70}, Case{240, 96, 16}, Case{1575, 96, 105}, Case{2040, 96, 136},
        Case{210, 96, 14}, Case{3810, 144, 381}, Case{1050, 120, 88}, Case{0, 96, 0}})
    QCOMPARE(TwipsToPixels(c.twips, c.dpi), c.pixels);
}

void MainWindowTest::centringMayGiveANegativeEdge() {
  struct Case {
    QRect screen;
    QSize outer;
    QPoint topLeft;
  };
  // The edge is the screen's origin plus half the space left over. 1024 - 254 leaves 770, so x is
  // 385; 768 - 89 leaves 679, and 339.5 drops to 339. A window 1000 wide on a screen of 800 starts
  // at -100, not at 0. The last screen begins at x 1024, giving 1024 + 300 = 1324.
  for (const Case& c :
       {Case{{0, 0, 1024, 768}, {254, 89}, {385, 339}}, Case{{0, 0, 800, 600}, {1000, 700}, {-100, -50}},
        Case{{0, 0, 800, 600}, {800, 600}, {0, 0}}, Case{{1024, 0, 800, 600}, {200, 100}, {1324, 250}}})
    QCOMPARE(CentredTopLeft(c.screen, c.outer), c.topLeft);

  // The window itself, made larger than its screen.
  MainWindow window;
  const QRect screen = window.screen()->geometry();
  window.centralWidget()->setFixedSize(screen.width() + 300, screen.height() + 200);
  // Layout changes otherwise wait for event processing; activating the layout now lets
  // CentreOnScreen measure the enlarged window.
  window.layout()->activate();
  window.CentreOnScreen();
  const QPoint topLeft = window.frameGeometry().topLeft();
  QCOMPARE(topLeft, CentredTopLeft(screen, window.frameGeometry().size()));
  // The client area alone is 300 wider and 200 higher than the screen, so the corner must lie
  // outside it on both axes.
  QVERIFY(topLeft.x() < screen.left() && topLeft.y() < screen.top());
}

void MainWindowTest::startsCentredWithGoFocused() {
  EmptyWorkingDir dir;
  MainWindow window;
  // Must exist before Go is clicked, because the click returns only after the message box has
  // closed. A check that fails inside the lambda leaves just the lambda, but still marks the test
  // as failed.
  ModalDriver driver({testing::LookAtMessage([](QMessageBox& box) {
    QCOMPARE(box.text(), "Please click SELECT and choose a type");
    QCOMPARE(box.windowTitle(), "Select...");
    QCOMPARE(box.icon(), QMessageBox::Information);
  })});

  QVERIFY(window.OpenMainWindow());
  QVERIFY(window.isVisible());
  QCOMPARE(window.frameGeometry().topLeft(),
           CentredTopLeft(window.screen()->geometry(), window.frameGeometry().size()));
  QCOMPARE(window.focusWidget(), &Part<QPushButton>(window, kGoButtonName));
  QCOMPARE(Part<StatusBox>(window, kStatusBoxName).text(), QString());
  // No kind of run is preset, which is why the click on Go below leads to the message and not to a
  // run.
  QCOMPARE(window.State().runMode, RunMode::None);
  for (const char* name : kRunEntries) QVERIFY(!Part<QAction>(window, name).isChecked());

  Part<QPushButton>(window, kGoButtonName).click();  // Go with no kind of run chosen
  QCOMPARE(driver.titles, QStringList{"Select..."});
  QCOMPARE(driver.unexpected, 0);
  QVERIFY(window.isVisible());
  QCOMPARE(dir.Contents(), QStringList());  // nothing was opened or created
}

void MainWindowTest::refusesToStartDuringMonthlyProcessing() {
  EmptyWorkingDir dir;  // no billing files: opening one would fail the start
  // The presence of this file in the working directory is what makes OpenMainWindow refuse; it is
  // empty, so its content plays no part.
  QFile marker("mstr2bak.mdb");
  QVERIFY(marker.open(QIODevice::WriteOnly));
  marker.close();

  MainWindow window;
  // Noted while the box is open, since the window is hidden again by the time OpenMainWindow
  // returns.
  bool shownCentred = false;
  ModalDriver driver({testing::LookAtMessage([&](QMessageBox& box) {
    shownCentred =
        window.isVisible() && window.frameGeometry().topLeft() ==
                                  CentredTopLeft(window.screen()->geometry(), window.frameGeometry().size());
    QVERIFY(box.text().startsWith("You are in the middle of monthly processing.\n\n"));
    QVERIFY(box.text().endsWith("\n\nQuellat will now close."));
    QCOMPARE(box.windowTitle(), "Oops...");
    QCOMPARE(box.icon(), QMessageBox::Critical);
    QCOMPARE(box.standardButtons(), QMessageBox::Ok);
  })});

  QVERIFY(!window.OpenMainWindow());
  QVERIFY(shownCentred);
  QVERIFY(!window.isVisible());
  QCOMPARE(driver.titles, QStringList{"Oops..."});
  QCOMPARE(driver.unexpected, 0);
  // The marker is still there and nothing was created beside it.
  QCOMPARE(dir.Contents(), QStringList{"mstr2bak.mdb"});
}

void MainWindowTest::runEntriesMarkAndSetTheKindOfRun() {
  EmptyWorkingDir dir;
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  auto& status = Part<StatusBox>(window, kStatusBoxName);
  struct Case {
    const char* entry;
    RunMode mode;
  };
  // Each entry in turn, then the marked one again.
  for (const Case& c :
       {Case{kMasterAccountsEntryName, RunMode::MasterAccounts},
        Case{kSingleAccountEntryName, RunMode::SingleAccount},
        Case{kSubAccountsEntryName, RunMode::SubAccounts}, Case{kAllAccountsEntryName, RunMode::AllAccounts},
        Case{kAllAccountsEntryName, RunMode::AllAccounts}}) {
    // Puts the text and the focus elsewhere before each trigger. Otherwise "Click GO" and the
    // focus on Go could be left over from the case before.
    status.setText("Done.");
    status.setFocus();
    Part<QAction>(window, c.entry).trigger();
    for (const char* name : kRunEntries)
      QCOMPARE(Part<QAction>(window, name).isChecked(), qstrcmp(name, c.entry) == 0);
    QCOMPARE(window.State().runMode, c.mode);
    QCOMPARE(status.text(), "Click GO");
    QCOMPARE(window.focusWidget(), &Part<QPushButton>(window, kGoButtonName));
  }
}

void MainWindowTest::aboutShowsItsText() {
  // Compared as a whole, line breaks and the space after "sales" included, so a change of wording
  // in the window has to be made here too.
  const QString about =
      "This module recalculates the balance forward in\n"
      "master2.mdb for either individual or all accounts.\n"
      "It requires a starting and ending date selection\n"
      "for recalculating the member balance from all sales \n"
      "and payment transactions.\n"
      "\n"
      "Important: in recalculating, all aged balances\n"
      "are reset to zero and only the combined total of the\n"
      "all aged balances is retained as the new balance\n"
      "forward.";
  EmptyWorkingDir dir;
  MainWindow window;
  QVERIFY(window.OpenMainWindow());
  ModalDriver driver({testing::LookAtMessage([&](QMessageBox& box) {
    QCOMPARE(box.text(), about);
    QCOMPARE(box.windowTitle(), "QUELLAT6");
    QCOMPARE(box.standardButtons(), QMessageBox::Ok);
    QCOMPARE(box.icon(), QMessageBox::NoIcon);
  })});

  // Clicking About in the menu bar runs it at once.
  QMenuBar* menuBar = window.menuBar();
  // A real click at the centre of the entry, not trigger(), shows that the menu bar itself runs
  // the command. The window is open by now, so the entry has its place in the bar.
  QTest::mouseClick(menuBar, Qt::LeftButton, {},
                    menuBar->actionGeometry(&Part<QAction>(window, kAboutCommandName)).center());
  QCOMPARE(driver.titles, QStringList{"QUELLAT6"});
  QCOMPARE(driver.unexpected, 0);
  // The window keeps the text of the message in its state as well.
  QCOMPARE(QString::fromStdString(window.State().messageText), about);
  QVERIFY(window.isVisible());
}

void MainWindowTest::exitAndCloseRequestEndAtOnce() {
  struct Case {
    const char* name;
    std::function<void(MainWindow&)> request;
  };
  const std::vector<Case> cases = {
      {"Exit", [](MainWindow& w) { Part<QAction>(w, kExitEntryName).trigger(); }},
      {"close request",
       [](MainWindow& w) {
         // Sent to the native window, where a close request from the desktop arrives. The handle
         // exists because the window has been opened, and postEvent takes ownership of the event,
         // so it must come from new.
         QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent);
         QCoreApplication::processEvents();
       }},
  };
  for (const Case& c : cases) {
    // Closing ends the use of a window, so each case gets a new one in a new folder.
    EmptyWorkingDir dir;
    MainWindow window;
    QVERIFY(window.OpenMainWindow());
    // No box is scripted, so titles has to stay empty.
    ModalDriver driver({});
    c.request(window);
    QVERIFY2(!window.isVisible(), c.name);
    QTest::qWait(20);  // a question would have opened by now
    QVERIFY2(driver.titles.isEmpty(), c.name);
  }
}

}  // namespace quellat::ui

// Supplies main with a QApplication and runs the slots. The moc file is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(quellat::ui::MainWindowTest)
#include "MainWindowTest.moc"
