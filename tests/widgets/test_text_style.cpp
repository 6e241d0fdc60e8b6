/*
 * Renders one sample string twice, once with the font a TextStyle returns and once with the
 * application font set to the same size, weight and slant, and demands identical images. The theme
 * is applied once before the comparisons, because both fonts are obtained after it. The loops
 * cover 7 sizes, 6 weights and 2 slants, so 84 pairs are drawn.
 */
#include "theme/app_theme.h"
#include "widgets/text_style.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

QImage drawn(const QFont &font)
{
    // At the largest size, 28 px, the baseline at y = 36 leaves 12 px below it for descenders.
    // Text wider than the image is clipped alike in both drawings.
    QImage image(520, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(4, 36, QStringLiteral("Select Folder · Sort 1234 … Wg"));
    return image;
}

} // namespace

class TestTextStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::lightTheme().apply(*qApp); }

    // Every size, weight and slant the window uses draws the very pixels that the application
    // font asked for at that size, weight and slant draws, whichever face the style settles on.
    void eachStyleLooksAsItsPlainFont()
    {
        const QList<QFont::Weight> weights{QFont::Light,    QFont::Normal, QFont::Medium,
                                           QFont::DemiBold, QFont::Bold,   QFont::Black};
        for (const int size : {12, 13, 14, 15, 16, 18, 28}) {
            for (const QFont::Weight weight : weights) {
                for (const bool italic : {false, true}) {
                    QFont plain = QApplication::font();
                    plain.setPixelSize(size);
                    plain.setWeight(weight);
                    plain.setItalic(italic);
                    const QFont styled = TextStyle{size, weight, 0xFF000000, italic}.font();
                    QCOMPARE(styled.pixelSize(), size);
                    QCOMPARE(styled.italic(), italic);
                    // QImage equality needs the same size and format as well as the same pixels;
                    // drawn() fixes both.
                    QVERIFY2(drawn(styled) == drawn(plain),
                             qPrintable(QStringLiteral("%1 px, weight %2%3")
                                            .arg(size)
                                            .arg(int(weight))
                                            .arg(italic ? QStringLiteral(", italic") : QString())));
                }
            }
        }
    }
};

QTEST_MAIN(TestTextStyle)
#include "test_text_style.moc"
