/*
 * Breaks a row of layout items into lines that fit the given width. One routine, arrange, does
 * both the measuring for heightForWidth and the placing for setGeometry, so the height reported
 * and the height used follow the same line breaks. Empty items, such as hidden widgets, take
 * neither room nor spacing. Changes to the items or the spread setting call invalidate, so that Qt
 * asks for the sizes again.
 */
#include "ui/widgets/flow_layout.h"

#include <algorithm>

#include <QWidget>

namespace corvane {

FlowLayout::FlowLayout(int horizontal_spacing, int vertical_spacing, QWidget* parent)
    : QLayout(parent)
    , _horizontal_spacing(horizontal_spacing)
    , _vertical_spacing(vertical_spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items but not the widgets in them, which belong to their parent widget.
    // takeAt returns null once the list is empty and so ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::set_spread(bool spread)
{
    _spread = spread;
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    _items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // Qt walks a layout until it gets null, so a bad index must not assert. An item that is
    // returned belongs to the caller.
    if (index < 0 || index >= _items.size())
        return nullptr;
    QLayoutItem* item = _items.takeAt(index);
    invalidate();
    return item;
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing is added only from the second shown item on: widths 50, 60 and 40 with spacing
        // 15 give 180.
        width += hint.width() + (shown++ > 0 ? _horizontal_spacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return { width + margins.left() + margins.right(), height + margins.top() + margins.bottom() };
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : _items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size.grownBy(margins);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    // The base call stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    struct Entry {
        QLayoutItem* item;
        int width;
        int height;
    };
    QList<Entry> line;
    int line_width = 0;
    int y = area.y();
    bool first_line = true;

    const auto finish_line = [&] {
        if (line.isEmpty())
            return;
        if (!first_line)
            y += _vertical_spacing;
        first_line = false;
        int line_height = 0;
        for (const Entry& entry : line)
            line_height = std::max(line_height, entry.height);
        if (place) {
            // With 300 px, items of 80, 60 and 40 and spacing 15, the line takes 210 and 90 are
            // spare. The shifts are 0, 45 and 90, so the items start at 0, 140 and 260 and the
            // last ends at 300. A lone item stays left, and gaps is at least 1 to avoid dividing
            // by zero.
            const int spare = _spread && line.size() > 1 ? std::max(0, area.width() - line_width) : 0;
            const int gaps = std::max<int>(1, int(line.size()) - 1);
            int x = area.x();
            for (int i = 0; i < line.size(); ++i) {
                // The spare room is shared out gap by gap, so that the last item ends exactly at the right edge.
                const int shift = spare * i / gaps;
                line[i].item->setGeometry(QRect(x + shift, y, line[i].width, line_height));
                x += line[i].width + _horizontal_spacing;
            }
        }
        y += line_height;
        line.clear();
        line_width = 0;
    };

    for (QLayoutItem* item : _items) {
        if (item->isEmpty())
            continue;
        // An item wider than the whole line gets the line. (A word-wrapping label is no good item: its size hint
        // is narrower than its text, so it would wrap where a line of its own would hold it.)
        const int width = std::min(item->sizeHint().width(), std::max(0, area.width()));
        // An exact fit stays on the line: in 200 px, after 120 px and a spacing of 15, a width of
        // 65 fits and 66 wraps.
        if (!line.isEmpty() && line_width + _horizontal_spacing + width > area.width())
            finish_line();
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
        line_width += (line.isEmpty() ? 0 : _horizontal_spacing) + width;
        line.append({ item, width, height });
    }
    // The last line is still open after the loop and would otherwise be neither placed nor
    // counted.
    finish_line();
    return y - area.y() + margins.top() + margins.bottom();
}

} // namespace corvane
