#pragma once
// The thin horizontal rule between groups of the window: under the header and between the panels of a tab.

#include <QFrame>

namespace corvane {

inline QFrame* make_separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("background-color: #333;"));
    return line;
}

} // namespace corvane
