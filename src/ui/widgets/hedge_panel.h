#pragma once
// The hedge row of the swap tab: direction radios, a ratio slider and the button that asks for the hedge.
// Never disabled: a hedge click while not connected reaches the main window, which says so.

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace corvane {

class HedgePanel : public QWidget {
    Q_OBJECT
public:
    explicit HedgePanel(QWidget* parent = nullptr);

    // Clamped to 1..100. Emits no execute_hedge.
    void set_ratio(int percent);
    // Only the exact "long" checks the long radio; any other text checks the short one.
    void set_direction(const QString& direction);

    QButtonGroup* btn_group = nullptr;
    QRadioButton* long_radio = nullptr;
    QRadioButton* short_radio = nullptr;
    QSlider* slider = nullptr;
    QLabel* slider_value_label = nullptr;
    QPushButton* exec_btn = nullptr;

signals:
    // direction "long" or "short", ratio 1..100; once per click.
    void execute_hedge(const QString& direction, int ratio);

private slots:
    void _on_slider_changed(int value);
    void _on_execute_clicked();

private:
    void init_ui();
};

} // namespace corvane
