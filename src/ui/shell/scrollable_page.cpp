#include "ui/shell/scrollable_page.h"

#include <QScrollArea>
#include <QScrollBar>

namespace corvane {

namespace {

// QScrollArea caps its size hint at a few dozen lines of text; a page asks for its whole height, so the window's
// layout gives it that where the window has room and the page scrolls only where it has not.
class PageScrollArea : public QScrollArea {
public:
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const QMargins margins = contentsMargins();
        return widget()->sizeHint().grownBy(margins);
    }
};

} // namespace

QScrollArea* scrollable_page(QWidget* page)
{
    auto* area = new PageScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                       "QScrollBar:vertical { background: #1a1a1a; width: 6px; margin: 0px; }\n"
                       "QScrollBar::handle:vertical { background: #444; border-radius: 3px; min-height: 24px; }\n"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    area->setWidget(page);
    // The window's dark background shows through the viewport and the page (setWidget turns the page's own
    // background filling on).
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return area;
}

} // namespace corvane
