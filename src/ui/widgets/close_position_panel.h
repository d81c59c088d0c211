#pragma once
// Market close of the swap position: a close-ratio slider and the close long and close short buttons.
// A click only emits; the main window reads get_ratio and decides (100 closes the whole side).

#include <QWidget>

class QLabel;
class QPushButton;
class QSlider;

namespace corvane {

class ClosePositionPanel : public QWidget {
    Q_OBJECT
public:
    explicit ClosePositionPanel(QWidget* parent = nullptr);

    int get_ratio() const;
    // Clamped to the slider's 1..100; the label always shows what the slider holds. Emits nothing.
    void set_ratio(int percent);
    // Switches both buttons together; the slider stays usable.
    void set_enabled(bool enabled);

    QSlider* slider = nullptr;
    QLabel* ratio_label = nullptr;
    QPushButton* close_long_btn = nullptr;
    QPushButton* close_short_btn = nullptr;

signals:
    // Neither carries the ratio: the receiver reads get_ratio.
    void close_long_ratio();
    void close_short_ratio();

private slots:
    void _on_slider_changed(int value);

private:
    void init_ui();
};

} // namespace corvane
