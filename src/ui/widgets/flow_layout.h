#pragma once
// A row of items that continues on a further line when the panel is too narrow for all of them, so that each item
// keeps its whole text instead of being squeezed. The window is only 380 px wide, and how long a text is depends
// on the language file and on the values shown.

#include <QLayout>
#include <QList>

namespace corvane {

class FlowLayout : public QLayout {
public:
    FlowLayout(int horizontal_spacing, int vertical_spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Spread: the room left over on a line goes between its items, so the first sits at the left edge and the
    // last at the right edge. Otherwise the items are packed to the left.
    void set_spread(bool spread);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    // All items on one line.
    QSize sizeHint() const override;
    // The widest item: narrower than that, an item can no longer be given its own line.
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (or only measures them); returns the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> _items;
    int _horizontal_spacing;
    int _vertical_spacing;
    bool _spread = false;
};

} // namespace corvane
