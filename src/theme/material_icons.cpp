#include "material_icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <array>
#include <utility>

namespace {

// Code points from the icon set's own name table; they are stable across its releases.
// The build keeps only these glyphs of the font, read off this table: one entry a line.
constexpr std::array<std::pair<const char16_t *, char16_t>, 18> codePoints{{
    {u"arrow_forward", 0xe5c8},
    {u"auto_awesome", 0xe65f},
    {u"check_circle", 0xe86c},
    {u"code", 0xe86f},
    {u"description", 0xe873},
    {u"expand_more", 0xe5cf},
    {u"folder", 0xe2c7},
    {u"folder_open", 0xe2c8},
    {u"folder_zip", 0xeb2c},
    {u"history", 0xe889},
    {u"image", 0xe3f4},
    {u"insert_drive_file", 0xe24d},
    {u"music_note", 0xe405},
    {u"preview", 0xf1c5},
    {u"search_off", 0xea76},
    {u"sort", 0xe164},
    {u"video_library", 0xe04a},
    {u"warning", 0xe002},
}};

const QString &familyName()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Tidora Icons") : families.first();
    }();
    return family;
}

} // namespace

QFont MaterialIcons::font(int pixelSize)
{
    QFont font(familyName());
    font.setPixelSize(pixelSize);
    // A missing glyph must not be drawn as a letter from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool MaterialIcons::contains(QStringView name)
{
    for (const auto &[iconName, codePoint] : codePoints) {
        if (name == QStringView(iconName))
            return true;
    }
    return false;
}

QString MaterialIcons::glyph(QStringView name)
{
    for (const auto &[iconName, codePoint] : codePoints) {
        if (name == QStringView(iconName))
            return QString(QChar(codePoint));
    }
    return QString(QChar(0xe24d));
}

QPixmap MaterialIcons::pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(name));
    return pixmap;
}

QIcon MaterialIcons::icon(QStringView name, int pixelSize, const QColor &color, const QColor &disabledColor)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon icon;
    icon.addPixmap(pixmap(name, pixelSize, color, ratio), QIcon::Normal);
    icon.addPixmap(pixmap(name, pixelSize, disabledColor, ratio), QIcon::Disabled);
    return icon;
}
