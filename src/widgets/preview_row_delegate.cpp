/*
 * Paints the rows of the preview list and answers their tooltips from the same measurements.
 * Painting and shownName() both get the name's font, left edge and width from nameSpace(), so the
 * tooltip decides by the very text that the row draws. Everything in a row is placed from
 * rowBox(), which leaves the gap between rows out of the drawn card, while sizeHint() counts that
 * gap in. Texts, icon and colour are read from the model's roles on each call, and no state is
 * kept between calls.
 */
#include "preview_row_delegate.h"

#include "preview_list_model.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

constexpr int tileSize = 40;
constexpr int padding = 12;

// Sized in pixels, not points, so that the text fits the fixed baselines of a row whatever size
// the view's font has.
QFont sized(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont font(base);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The half pixel taken off each side puts a one-pixel outline, which is centred on its path, on
// whole pixels. A rect 72 high gives a box of 72 - 8 - 1 = 63.
QRectF rowBox(const QRect &rect)
{
    return QRectF(rect.adjusted(0, 0, 0, -PreviewRowDelegate::rowGap)).adjusted(0.5, 0.5, -0.5, -0.5);
}

QString movingLabel()
{
    return PreviewRowDelegate::tr("Moving: ");
}

// Where the file name goes on a row: after "Moving: ", up to the row's right padding.
struct NameSpace
{
    QFont font;
    qreal left;
    qreal width;
};

NameSpace nameSpace(const QStyleOptionViewItem &option)
{
    const QRectF box = rowBox(option.rect);
    // Must agree with textLeft in paint(): 12 + 40 + 12 starts the text 64 pixels into the box.
    const qreal textLeft = box.left() + padding + tileSize + padding;
    const qreal left =
        textLeft + QFontMetricsF(sized(option.font, 14, QFont::Normal)).horizontalAdvance(movingLabel());
    // In a box 400 wide with a label of 55, the name gets 400 - 12 - (64 + 55) = 269 pixels.
    return {sized(option.font, 14, QFont::DemiBold), left, box.right() - padding - left};
}

// Cut in the middle, so that the extension, which decides the category, stays in view.
QString elidedIn(const NameSpace &space, const QString &name)
{
    return QFontMetricsF(space.font).elidedText(name, Qt::ElideMiddle, space.width);
}

} // namespace

QString PreviewRowDelegate::shownName(const QStyleOptionViewItem &option, const QString &name)
{
    return elidedIn(nameSpace(option), name);
}

bool PreviewRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The whole name, when the row shows it cut.
    const QString name = index.data(PreviewListModel::fileNameRole).toString();
    // A name that fits comes back from the elision unchanged, so a difference means that the row
    // shows it cut.
    if (shownName(option, name) != name)
        QToolTip::showText(event->globalPos(), name, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    // Handled in both cases, so that no other tooltip is looked for.
    return true;
}

QSize PreviewRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight + rowGap};
}

void PreviewRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QColor categoryColor = index.data(PreviewListModel::categoryColorRole).value<QColor>();
    const QRectF box = rowBox(option.rect);

    // The view paints its other rows with the same painter, so pen, brush, font and hints are put
    // back at the end.
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    painter->setPen(focused ? QPen(QColor(AppTheme::focusRing), 2) : QPen(QColor(AppTheme::dividerGrey), 1));
    painter->setBrush(QColor(AppTheme::fieldFill));
    painter->drawRoundedRect(box, 12, 12);

    const QRectF tile(box.left() + padding, box.center().y() - tileSize / 2.0, tileSize, tileSize);
    painter->setPen(Qt::NoPen);
    QColor tint = categoryColor;
    // Only this copy is made faint; the icon, the arrow and the category's name use the colour as
    // the model gives it.
    tint.setAlphaF(0.1f);
    painter->setBrush(tint);
    painter->drawRoundedRect(tile, 10, 10);
    MaterialIcons::paint(*painter, tile, index.data(PreviewListModel::categoryIconRole).toString(), 22,
                         categoryColor);

    const qreal textLeft = tile.right() + padding;
    const qreal firstBaseline = box.top() + 26;
    const qreal secondBaseline = box.top() + 47;

    painter->setFont(sized(option.font, 14, QFont::Normal));
    painter->setPen(QColor(AppTheme::textGrey));
    painter->drawText(QPointF(textLeft, firstBaseline), movingLabel());
    const NameSpace name = nameSpace(option);
    painter->setFont(name.font);
    painter->setPen(QColor(AppTheme::darkSlate));
    painter->drawText(QPointF(name.left, firstBaseline),
                      elidedIn(name, index.data(PreviewListModel::fileNameRole).toString()));

    const int arrowSize = 14;
    // The icon reaches 2 pixels below the baseline, from 35 to 49 below the box's top.
    MaterialIcons::paint(*painter, QRectF(textLeft, secondBaseline - arrowSize + 2, arrowSize, arrowSize),
                         u"arrow_forward", arrowSize, categoryColor);
    painter->setPen(categoryColor);
    const QFont categoryFont = sized(option.font, 13, QFont::DemiBold);
    const QString category = index.data(PreviewListModel::categoryNameRole).toString();
    const qreal categoryLeft = textLeft + arrowSize + 4;
    painter->setFont(categoryFont);
    painter->drawText(QPointF(categoryLeft, secondBaseline), category);
    const QFont sizeFont = sized(option.font, 12, QFont::Normal);
    painter->setFont(sizeFont);
    painter->setPen(QColor(AppTheme::dimGrey));
    // Measured in the category's font, since the painter has already changed to the smaller one.
    painter->drawText(
        QPointF(categoryLeft + QFontMetricsF(categoryFont).horizontalAdvance(category) + 8, secondBaseline),
        index.data(PreviewListModel::sizeTextRole).toString());
    painter->restore();
}
