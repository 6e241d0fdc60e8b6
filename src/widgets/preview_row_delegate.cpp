#include "preview_row_delegate.h"

#include "preview_list_model.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QPainter>

namespace {

constexpr int tileSize = 40;
constexpr int padding = 12;

QFont sized(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font(base);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

QSize PreviewRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight + rowGap};
}

void PreviewRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QColor categoryColor = index.data(PreviewListModel::categoryColorRole).value<QColor>();
    const QRectF box = QRectF(option.rect.adjusted(0, 0, 0, -rowGap)).adjusted(0.5, 0.5, -0.5, -0.5);

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    painter->setPen(focused ? QPen(QColor(AppTheme::primary), 2) : QPen(QColor(AppTheme::dividerGrey), 1));
    painter->setBrush(QColor(AppTheme::fieldFill));
    painter->drawRoundedRect(box, 12, 12);

    const QRectF tile(box.left() + padding, box.center().y() - tileSize / 2.0, tileSize, tileSize);
    painter->setPen(Qt::NoPen);
    QColor tint = categoryColor;
    tint.setAlphaF(0.1f);
    painter->setBrush(tint);
    painter->drawRoundedRect(tile, 10, 10);
    painter->setPen(categoryColor);
    painter->setFont(MaterialIcons::font(22));
    painter->drawText(tile, Qt::AlignCenter,
                      MaterialIcons::glyph(index.data(PreviewListModel::categoryIconRole).toString()));

    const qreal textLeft = tile.right() + padding;
    const qreal textWidth = box.right() - padding - textLeft;
    const qreal firstBaseline = box.top() + 26;
    const qreal secondBaseline = box.top() + 47;

    const QFont labelFont = sized(option.font, 14, QFont::Normal);
    const QString moving = tr("Moving: ");
    painter->setFont(labelFont);
    painter->setPen(QColor(AppTheme::textGrey));
    painter->drawText(QPointF(textLeft, firstBaseline), moving);
    const qreal nameLeft = textLeft + QFontMetricsF(labelFont).horizontalAdvance(moving);
    const QFont nameFont = sized(option.font, 14, QFont::DemiBold);
    const QString name =
        QFontMetricsF(nameFont).elidedText(index.data(PreviewListModel::fileNameRole).toString(),
                                           Qt::ElideRight, textLeft + textWidth - nameLeft);
    painter->setFont(nameFont);
    painter->setPen(QColor(AppTheme::darkSlate));
    painter->drawText(QPointF(nameLeft, firstBaseline), name);

    const int arrowSize = 14;
    painter->setFont(MaterialIcons::font(arrowSize));
    painter->setPen(categoryColor);
    painter->drawText(QRectF(textLeft, secondBaseline - arrowSize + 2, arrowSize, arrowSize), Qt::AlignCenter,
                      MaterialIcons::glyph(u"arrow_forward"));
    const QFont categoryFont = sized(option.font, 13, QFont::DemiBold);
    const QString category = index.data(PreviewListModel::categoryNameRole).toString();
    const qreal categoryLeft = textLeft + arrowSize + 4;
    painter->setFont(categoryFont);
    painter->drawText(QPointF(categoryLeft, secondBaseline), category);
    const QFont sizeFont = sized(option.font, 12, QFont::Normal);
    painter->setFont(sizeFont);
    painter->setPen(QColor(AppTheme::dimGrey));
    painter->drawText(
        QPointF(categoryLeft + QFontMetricsF(categoryFont).horizontalAdvance(category) + 8, secondBaseline),
        index.data(PreviewListModel::sizeTextRole).toString());
    painter->restore();
}
