#pragma once
// Looks at a widget as a person would: the colour drawn at a point, with the pointer over it or away from it.

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {

// The colour that the widget paints at a point of its own (style sheet, state and all).
QColor colour_at(QWidget* widget, QPoint point);

// Moves the pointer onto the widget or off it. Only a real pointer move puts a style-sheet widget into its
// hover state; setting the under-mouse attribute does not.
void point_at(QWidget* widget, bool over);

// Clicks an action button through its panel's enabling: one mouse click while enabled; a mouse click and a
// programmatic click after set_enabled(false), called twice; one click after set_enabled(true). Returns the count
// of `spy` after each of the three steps: a sound panel gives {1, 1, 2}.
template<class Panel> QList<int> clicks_through_enabling(Panel& panel, QPushButton* button, const QSignalSpy& spy)
{
    QList<int> counts;
    QTest::mouseClick(button, Qt::LeftButton);
    counts << int(spy.count());
    panel.set_enabled(false);
    panel.set_enabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    button->click();
    counts << int(spy.count());
    panel.set_enabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    counts << int(spy.count());
    return counts;
}

} // namespace corvane::test
