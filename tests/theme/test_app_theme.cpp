/*
 * Checks the light theme by drawing real widgets and reading single pixels from the grabbed
 * images. QtTest runs initTestCase() before the other slots, which rely on the theme it applies to
 * the application. They cover the card's border and corners, the filled button in both its enabled
 * and disabled state, and the icon font.
 */
#include "models/file_category.h"
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "widgets/accent_button.h"
#include "widgets/card.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace WidgetProbe;

class TestAppTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void cardsTakeTheirRadiusAndBorderFromTheTheme()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *card = new Card(&window);
        card->setMinimumSize(200, 120);
        layout->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QImage drawn = window.grab().toImage();
        const QPoint origin = card->mapTo(&window, QPoint());
        // Coordinates count from the card's top left corner, wherever the layout puts the card in
        // the window.
        const auto at = [&](int x, int y) {
            return drawn.pixelColor(origin + QPoint(x, y));
        };
        QCOMPARE(at(100, 60), QColor(Qt::white));
        // Points in the middle of the top and left edges hit the straight part of the border,
        // clear of the rounded corners.
        QVERIFY(near(at(100, 0), QColor(0xFFEEEEEE), 4));
        QVERIFY(near(at(0, 60), QColor(0xFFEEEEEE), 4));
        // A radius of 16 leaves the corner itself outside the card.
        QCOMPARE(at(1, 1), window.palette().color(QPalette::Window));
        // With the corner's arc centred at (16, 16), the point (3, 3) is about 18.4 away, more
        // than the radius, so it still shows the window.
        QVERIFY(near(at(3, 3), window.palette().color(QPalette::Window), 4));
        QCOMPARE(at(16, 16), QColor(Qt::white));
    }

    void raisedButtonsAreFilledWithThePrimaryColour()
    {
        // A dialog's own buttons keep the platform's look.
        QPushButton plain(QStringLiteral("Open"));
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(plain.grab().toImage().pixelColor(6, plain.height() / 2) != QColor(0xFF5B8DEF));

        AccentButton button(QStringLiteral("Browse"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QImage drawn = button.grab().toImage();
        QCOMPARE(drawn.pixelColor(6, button.height() / 2), QColor(0xFF5B8DEF));
        QCOMPARE(button.font().pixelSize(), 16);
        QCOMPARE(button.font().weight(), QFont::DemiBold);
        button.setEnabled(false);
        // The same pixel is read again, so the change of state alone accounts for the different
        // colour.
        QVERIFY(button.grab().toImage().pixelColor(6, button.height() / 2) != QColor(0xFF5B8DEF));
    }

    void theIconFontHoldsEveryCategoryIcon()
    {
        const auto categories = FileCategoryConfig::allCategories();
        for (const FileCategoryConfig *category : categories)
            QVERIFY2(MaterialIcons::drawable(category->icon), qPrintable(category->icon));
        for (const char *name : {"auto_awesome", "folder_open", "folder", "sort", "preview", "check_circle",
                                 "arrow_forward", "search_off", "history", "expand_more", "warning"})
            QVERIFY2(MaterialIcons::drawable(QString::fromLatin1(name)), name);
        // Without this case, a drawable() that returned true for any name would pass the checks
        // above.
        QVERIFY(!MaterialIcons::drawable(u"no such icon"));

        // Drawn in the colour asked for, inside its square.
        const QImage drawn = MaterialIcons::pixmap(u"folder", 24, QColor(0xFF5B8DEF)).toImage();
        // The centre of the 24-pixel square falls inside the folder shape, the corner in its empty
        // margin, where alpha stays 0.
        QCOMPARE(drawn.pixelColor(12, 12), QColor(0xFF5B8DEF));
        QCOMPARE(drawn.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
