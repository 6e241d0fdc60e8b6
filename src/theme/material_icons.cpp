#include "material_icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <array>
#include <optional>
#include <utility>

namespace {

// Code points from the icon set's own name table; they are stable across its releases.
// The build keeps only these glyphs of the font, read off this table: one entry a line.
// clang-format off
constexpr std::array<std::pair<const char16_t *, char16_t>, 22> codePoints{{
    {u"arrow_forward", 0xe5c8},
    {u"auto_awesome", 0xe65f},
    {u"check_circle", 0xe86c},
    {u"code", 0xe86f},
    {u"description", 0xe873},
    {u"error", 0xe000},
    {u"expand_more", 0xe5cf},
    {u"folder", 0xe2c7},
    {u"folder_open", 0xe2c8},
    {u"folder_zip", 0xeb2c},
    {u"history", 0xe889},
    {u"hourglass_empty", 0xe88b},
    {u"image", 0xe3f4},
    {u"insert_drive_file", 0xe24d},
    {u"music_note", 0xe405},
    {u"pause_circle_filled", 0xe035},
    {u"preview", 0xf1c5},
    {u"search", 0xe8b6},
    {u"search_off", 0xea76},
    {u"sort", 0xe164},
    {u"video_library", 0xe04a},
    {u"warning", 0xe002},
}};
// clang-format on

// The size the outlines are read at; any other size scales them, which loses nothing.
constexpr qreal outlineSize = 64;

std::optional<char16_t> lookUp(QStringView name)
{
    for (const auto &[iconName, codePoint] : codePoints) {
        if (name == QStringView(iconName))
            return codePoint;
    }
    return std::nullopt;
}

char16_t codePointOf(QStringView name)
{
    return lookUp(name).value_or(0xe24d); // insert_drive_file, a blank page
}

// The font is read once and never registered with the system's font database: drawing the icons
// from their outlines costs one font engine for every size, where a font per size costs an engine
// and a fontconfig lookup each, a good part of the window's start-up.
const QRawFont &iconFont()
{
    static const QRawFont font = [] {
        QFile file(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        return file.open(QIODevice::ReadOnly) ? QRawFont(file.readAll(), outlineSize, QFont::PreferNoHinting)
                                              : QRawFont();
    }();
    return font;
}

struct Outline
{
    QPainterPath path; // on the baseline, at outlineSize
    qreal advance = 0;
};

const Outline &outlineOf(char16_t codePoint)
{
    // Painting happens on the user-interface thread only.
    static QHash<char16_t, Outline> outlines;
    const auto found = outlines.constFind(codePoint);
    if (found != outlines.constEnd())
        return *found;
    Outline outline;
    const QRawFont &font = iconFont();
    const QList<quint32> glyphs = font.glyphIndexesForString(QString(QChar(codePoint)));
    if (font.isValid() && glyphs.size() == 1 && glyphs.front() != 0) {
        outline.path = font.pathForGlyph(glyphs.front());
        const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
        outline.advance = advances.isEmpty() ? outlineSize : advances.front().x();
    }
    return *outlines.insert(codePoint, outline);
}

} // namespace

bool MaterialIcons::drawable(QStringView name)
{
    const std::optional<char16_t> codePoint = lookUp(name);
    return codePoint && !outlineOf(*codePoint).path.isEmpty();
}

void MaterialIcons::paint(QPainter &painter, const QRectF &box, QStringView name, qreal pixelSize,
                          const QColor &color)
{
    const Outline &outline = outlineOf(codePointOf(name));
    if (outline.path.isEmpty())
        return;
    const QRawFont &font = iconFont();
    // Centred as a line of text would be: its advance across, its ascent and descent down.
    const qreal scale = pixelSize / outlineSize;
    const qreal height = (font.ascent() + font.descent()) * scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - outline.advance * scale / 2,
                      box.center().y() - height / 2 + font.ascent() * scale);
    painter.scale(scale, scale);
    painter.fillPath(outline.path, color);
    painter.restore();
}

QPixmap MaterialIcons::pixmap(QStringView name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), name, pixelSize, color);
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
