#include "providers/sorting_provider.h"
#include "screens/folder_dialog.h"
#include "screens/home_screen.h"
#include "services/settings/settings_preferences_store.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/action_buttons.h"
#include "widgets/app_header.h"
#include "widgets/elided_label.h"
#include "widgets/folder_selector.h"
#include "widgets/preview_section.h"
#include "widgets/status_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QtTest>

using namespace WidgetProbe;

namespace {

// Answers the dialog with the next of the given replies; nothing means the user cancelled.
class ScriptedFolderDialog : public FolderDialog
{
public:
    QList<std::optional<QString>> replies;
    int opened = 0;

    std::optional<QString> chooseFolder(QWidget *) override
    {
        ++opened;
        return replies.isEmpty() ? std::nullopt : replies.takeFirst();
    }
};

class PaintCounter : public QObject
{
public:
    int count = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

QPushButton *button(QWidget *root, const QString &text)
{
    const auto buttons = root->findChildren<QPushButton *>();
    for (QPushButton *candidate : buttons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestHomeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void cancellingTheDialogChangesNothing()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        dialog.replies = {folder.path(), std::nullopt};
        HomeScreen screen(provider, dialog);
        screen.resize(900, 800);
        screen.show();

        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));

        QSignalSpy announcements(&provider, &SortingProvider::changed);
        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QCOMPARE(dialog.opened, 2);
        QTest::qWait(20);
        QCOMPARE(announcements.count(), 0);
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));
        QCOMPARE(provider.statusMessage(), QStringLiteral("1 files found"));
        QVERIFY(shows(&screen, "Sorting Preview"));
        QCOMPARE(screen.findChild<FolderSelector *>()->findChild<ElidedLabel *>()->fullText(), folder.path());
    }

    void choosingTheSameFolderAgainClearsTheResultsAndScansAnew()
    {
        TempFolder folder;
        folder.write("a.jpg");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        dialog.replies = {folder.path(), folder.path()};
        HomeScreen screen(provider, dialog);
        screen.resize(900, 800);
        screen.show();

        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QTest::mouseClick(screen.findChildren<QCheckBox *>().at(1), Qt::LeftButton);
        QVERIFY(!provider.isDryRun());
        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        QTRY_VERIFY(shows(&screen, "Files Sorted by Category"));
        QVERIFY(folder.exists("Pictures/a.jpg"));

        folder.write("b.pdf");
        QTest::mouseClick(button(&screen, "Browse"), Qt::LeftButton);
        QVERIFY(!provider.sortCompleted());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));
        QVERIFY(!shows(&screen, "Files Sorted by Category"));
        QCOMPARE(provider.previewFiles().size(), 1);
    }

    void theColumnIs700WideAndCentredOrFillsANarrowWindow()
    {
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        HomeScreen screen(provider, dialog);
        screen.resize(1000, 1400);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        auto *area = screen.findChild<QScrollArea *>();
        const auto *selector = screen.findChild<FolderSelector *>();
        QTRY_COMPARE(selector->width(), 700);
        const int left = selector->mapTo(area->viewport(), QPoint()).x();
        QCOMPARE(left, (area->viewport()->width() - 700) / 2);
        for (QWidget *card : {static_cast<QWidget *>(screen.findChild<ActionButtons *>()),
                              static_cast<QWidget *>(screen.findChild<PreviewSection *>())})
            QCOMPARE(card->width(), 700);

        screen.resize(600, 1400);
        QTRY_COMPARE(selector->width(), area->viewport()->width() - 48);
        QCOMPARE(selector->mapTo(area->viewport(), QPoint()).x(), 24);
    }

    void onlyTheMiddleScrolls()
    {
        TempFolder folder;
        for (int i = 0; i < 30; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i));
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        HomeScreen screen(provider, dialog);
        screen.resize(900, 600);
        screen.show();
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(shows(&screen, "Sorting Preview"));

        auto *area = screen.findChild<QScrollArea *>();
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        const QRect header = screen.findChild<AppHeader *>()->geometry();
        const QRect status = screen.findChild<StatusBar *>()->geometry();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCOMPARE(screen.findChild<AppHeader *>()->geometry(), header);
        QCOMPARE(screen.findChild<StatusBar *>()->geometry(), status);
        QCOMPARE(header.top(), 0);
        QCOMPARE(status.bottom(), screen.height() - 1);
    }

    void everyControlIsReachedWithTabAndNamed()
    {
        TempFolder folder;
        folder.write("a.jpg");
        // Auto-sort on, at each start only: the frequency drop-down shows and nothing runs now.
        folder.write("settings.ini", "[General]\nauto_sort_enabled=true\nauto_sort_frequency=onLogin\n");
        SortingProvider provider(
            {{}, std::make_shared<SettingsPreferencesStore>(folder.filePath("settings.ini")), {}});
        ScriptedFolderDialog dialog;
        HomeScreen screen(provider, dialog);
        screen.resize(900, 800);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY(button(&screen, "Sort")->isEnabled());
        QTRY_VERIFY(shows(&screen, "Frequency:"));

        QWidget *first = button(&screen, "Browse");
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QList<QWidget *> reached{first};
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == first)
                break;
            reached << QApplication::focusWidget();
            // A box reached with Tab shows a ring in the accent blue around it.
            if (auto *box = qobject_cast<QCheckBox *>(QApplication::focusWidget())) {
                const QImage drawn = box->grab().toImage();
                QStyleOptionButton option;
                option.initFrom(box);
                const QRect indicator =
                    box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
                const QColor ring = drawn.pixelColor(indicator.left() + 1, indicator.center().y());
                QVERIFY2(ring.blue() - ring.red() > 60, qPrintable(ring.name()));
            }
        }
        // The names that assistive technology reads out: the one given, or the control's own text.
        QStringList names;
        for (QWidget *widget : reached) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(accessible);
            names << (widget->accessibleName().isEmpty() ? accessible->text(QAccessible::Name)
                                                         : widget->accessibleName());
        }
        const QStringList expected{"Browse",
                                   "Use Smart Presets",
                                   "Dry Run (Preview Only)",
                                   "Enable Auto-Sort",
                                   "Auto-sort frequency",
                                   "Keep sorting when Tidora is closed",
                                   "Sort",
                                   "Sorting preview",
                                   "History"};
        QCOMPARE(names, expected);
    }

    void aLongSortRunRepaintsTheStatusAFewTimesNotOncePerFile()
    {
        TempFolder folder;
        const int files = 3000;
        for (int i = 0; i < files; ++i)
            folder.write(QStringLiteral("f%1.txt").arg(i), "x");
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        HomeScreen screen(provider, dialog);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        provider.setSelectedFolder(folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(button(&screen, "Sort")->isEnabled(), 20000);

        auto *status = screen.findChild<StatusBar *>()->findChild<ElidedLabel *>();
        PaintCounter paints;
        status->installEventFilter(&paints);
        provider.toggleDryRun(false);
        QTest::mouseClick(button(&screen, "Sort"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shows(&screen, "Files Sorted by Category"), 60000);
        QCOMPARE(status->fullText(), QStringLiteral("Successfully sorted 3000 files!"));
        qInfo("the status was repainted %d times for %d files", paints.count, files);
        QVERIFY2(paints.count > 0 && paints.count < files / 20, qPrintable(QString::number(paints.count)));
    }

    void spaceOnBrowseOpensTheDialog()
    {
        TempFolder folder;
        SortingProvider provider;
        ScriptedFolderDialog dialog;
        dialog.replies = {folder.path()};
        HomeScreen screen(provider, dialog);
        screen.show();
        QTest::keyClick(button(&screen, "Browse"), Qt::Key_Space);
        QCOMPARE(dialog.opened, 1);
        QCOMPARE(provider.selectedFolder(), std::optional<QString>(folder.path()));
    }
};

QTEST_MAIN(TestHomeScreen)
#include "test_home_screen.moc"
