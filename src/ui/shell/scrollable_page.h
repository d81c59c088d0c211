#pragma once
// A mode tab's page inside a frameless scroll area: where a language's texts make the panels taller than the
// fixed window leaves them (the English header takes two rows), the page scrolls instead of being cut at the
// window's bottom edge.  Where the page fits, nothing shows.

class QScrollArea;
class QWidget;

namespace corvane {

// Takes `page` over; the area's thin scroll bar appears only while the page does not fit.
QScrollArea* scrollable_page(QWidget* page);

} // namespace corvane
