/*
 * Reads a pixel from a rendering of the widget and moves the pointer inside or outside the
 * widget's bounds.
 */
#include "support/widget_probe.h"

#include <QImage>
#include <QTest>
#include <QWidget>

namespace corvane::test {

QColor colour_at(QWidget* widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

void point_at(QWidget* widget, bool over)
{
    QTest::mouseMove(widget, over ? QPoint(widget->width() / 4, widget->height() / 4) : QPoint(-40, -40));
}

} // namespace corvane::test
