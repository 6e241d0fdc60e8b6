/*
 * Renders an AppHeader off its widget tree and checks the title, the tagline and single pixels of
 * the logo. One test uses the default picture and compares it with the same resource scaled by Qt;
 * the other passes an icon that cannot be loaded and compares the drawn square with a gradient
 * computed in the test. The light theme is applied first, since both tests expect white behind the
 * logo.
 */
#include "support/widget_probe.h"
#include "theme/app_theme.h"
#include "widgets/app_header.h"
#include "widgets/logo_view.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace WidgetProbe;

class TestAppHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    void showsTheLogoPictureTitleAndTagline()
    {
        AppHeader header;
        header.resize(800, header.sizeHint().height());
        header.show();
        QVERIFY(shows(&header, "Tidora"));
        QVERIFY(shows(&header, "Automate your folder sorting"));

        auto *logo = header.findChild<LogoView *>();
        QCOMPARE(logo->size(), QSize(48, 48));
        // The header is grabbed, not the logo alone, so that the background behind the cut corners
        // is in the image. mapTo() turns the logo's origin into header coordinates.
        const QImage drawn = header.grab(QRect(logo->mapTo(&header, QPoint()), logo->size())).toImage();
        const QImage picture = QImage(QStringLiteral(":/assets/images/logo.png"))
                                   .scaled(48, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A resource that failed to load would give a null image, and the comparisons below would
        // then mean nothing.
        QVERIFY(!picture.isNull());
        QVERIFY(near(drawn.pixelColor(24, 30), picture.pixelColor(24, 30), 24));
        QVERIFY(near(drawn.pixelColor(8, 40), picture.pixelColor(8, 40), 24));
        // The square's corners are cut round, showing the white header behind.
        QCOMPARE(drawn.pixelColor(0, 0), QColor(Qt::white));
    }

    void aMissingPictureShowsTheGradientSquareWithASparkle()
    {
        AppHeader header(QIcon(QStringLiteral("/nonexistent/logo.png")));
        header.resize(800, header.sizeHint().height());
        header.show();
        QVERIFY(shows(&header, "Tidora"));
        QVERIFY(shows(&header, "Automate your folder sorting"));

        auto *logo = header.findChild<LogoView *>();
        QCOMPARE(logo->size(), QSize(48, 48));
        const QImage drawn = header.grab(QRect(logo->mapTo(&header, QPoint()), logo->size())).toImage();
        QCOMPARE(drawn.pixelColor(0, 0), QColor(Qt::white));
        // From the top-left corner to the bottom-right one through three evenly spaced colours.
        const auto gradientAt = [](int x, int y) {
            // The position along the diagonal, from 0 to 1, measured at the pixel's centre; 96 is
            // the width plus the height. Point (6, 6) gives 13 / 96, about 0.14, in the first
            // half, and (44, 4) gives 49 / 96, about 0.51, just past the middle colour.
            const qreal t = (x + 0.5 + y + 0.5) / 96.0;
            const QColor from(t < 0.5 ? 0xFF667EEA : 0xFF764BA2), to(t < 0.5 ? 0xFF764BA2 : 0xFFF093FB);
            // Stretches the half that t lies in to the full range from 0 to 1, so 0.14 becomes
            // about 0.27 of the way from the first colour to the second.
            const qreal f = t < 0.5 ? t * 2 : t * 2 - 1;
            return QColor::fromRgbF(from.redF() + f * (to.redF() - from.redF()),
                                    from.greenF() + f * (to.greenF() - from.greenF()),
                                    from.blueF() + f * (to.blueF() - from.blueF()));
        };
        for (const QPoint at : {QPoint(6, 6), QPoint(44, 4), QPoint(4, 44), QPoint(41, 41), QPoint(30, 8)})
            QVERIFY2(near(drawn.pixelColor(at), gradientAt(at.x(), at.y()), 8),
                     qPrintable(drawn.pixelColor(at).name()));
        // The sparkle's largest star sits left of the centre.
        QCOMPARE(drawn.pixelColor(20, 23), QColor(Qt::white));
    }
};

QTEST_MAIN(TestAppHeader)
#include "test_app_header.moc"
