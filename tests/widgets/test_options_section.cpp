#include "providers/sorting_provider.h"
#include "support/temp_folder.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/options_section.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QtTest>

using namespace WidgetProbe;

namespace {

QCheckBox *box(QWidget *root, const QString &title)
{
    const auto boxes = root->findChildren<QCheckBox *>();
    for (QCheckBox *candidate : boxes) {
        if (candidate->text() == title)
            return candidate;
    }
    return nullptr;
}

} // namespace

class TestOptionsSection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void theTwoFlagRowsShowAndSetTheirFlags()
    {
        SortingProvider provider;
        OptionsSection card(provider);
        card.resize(700, card.sizeHint().height());
        card.show();

        QCheckBox *presets = box(&card, "Use Smart Presets");
        QCheckBox *dryRun = box(&card, "Dry Run (Preview Only)");
        QVERIFY(presets && dryRun);
        QVERIFY(shows(&card, "Automatically sort files into predefined categories"));
        QVERIFY(shows(&card, "Preview changes without moving any files"));
        QVERIFY(presets->isChecked() && dryRun->isChecked());
        QVERIFY(presets->isEnabled() && dryRun->isEnabled());
        QCOMPARE(dryRun->accessibleDescription(), QStringLiteral("Preview changes without moving any files"));

        QTest::mouseClick(dryRun, Qt::LeftButton);
        QVERIFY(!provider.isDryRun());
        QTest::keyClick(presets, Qt::Key_Space);
        QVERIFY(!provider.useSmartPresets());
        QTRY_VERIFY(!presets->isChecked());

        // A click on the subtitle toggles the row as well.
        QLabel *subtitle = label(&card, "Preview changes without moving any files");
        QTest::mouseClick(subtitle, Qt::LeftButton);
        QVERIFY(provider.isDryRun());
        QTRY_VERIFY(dryRun->isChecked());
    }

    void theBoxesFollowChangesMadeElsewhere()
    {
        SortingProvider provider;
        OptionsSection card(provider);
        card.show();
        QCheckBox *dryRun = box(&card, "Dry Run (Preview Only)");
        provider.toggleDryRun(false);
        QTRY_VERIFY(!dryRun->isChecked());
        provider.toggleDryRun(true);
        QTRY_VERIFY(dryRun->isChecked());
    }
};

QTEST_MAIN(TestOptionsSection)
#include "test_options_section.moc"
