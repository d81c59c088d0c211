#pragma once
// Bracket-order panel: how the high and low prices are found (symmetric, asymmetric or manual), the composite
// order kind (oco, long_tp, short_tp) and the execute button. The prices that get_prices computes here are the
// prices of the orders the window places.

#include <QString>
#include <QWidget>
#include <utility>

#include "ui/widgets/price_text.h"

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace corvane {

class StrategyPanel : public QWidget {
    Q_OBJECT
public:
    explicit StrategyPanel(QWidget* parent = nullptr);

    // "symmetric", "asymmetric" or "manual".
    QString get_price_mode() const;
    // (high, low), unrounded and unchecked: in the ratio modes from the current price, in manual mode the
    // spin boxes' values.
    std::pair<double, double> get_prices() const;
    int get_symmetric_ratio() const;
    int get_upper_ratio() const;
    int get_lower_ratio() const;
    // Any text but "symmetric" and "asymmetric" selects manual.
    void set_price_mode(const QString& mode);
    // Truncated toward zero, then clamped by the slider to 1..20; NaN changes nothing.
    void set_symmetric_ratio(double ratio);
    void set_upper_ratio(double ratio);
    void set_lower_ratio(double ratio);
    // "oco", "long_tp" or "short_tp", after the current tab.
    QString get_strategy_type() const;
    // An unknown type changes nothing.
    void set_strategy_type(const QString& strategy_type);
    std::pair<double, double> get_manual_prices() const;
    // Each spin box clamps to 0.0001..9999999 and rounds to 4 decimals.
    void set_manual_prices(double high, double low);
    // Stores the price for the ratio modes and rewrites the price labels; emits nothing.
    void update_current_price(double price);
    // Shows the caller's prices (the trading state's display prices); emits nothing.
    void update_prices(double high, double low);
    // The instrument's tick decimals: the high and low labels show max(4, decimals) decimals from the next
    // write on, and a price that is not zero is never shown as zero. The manual fields keep their 4 decimals.
    void set_price_decimals(int decimals);
    // Only the execute button; mode, ratios, prices and tabs stay usable.
    void set_enabled(bool enabled);

    QButtonGroup* mode_group = nullptr;
    QRadioButton* symmetric_radio = nullptr;
    QRadioButton* asymmetric_radio = nullptr;
    QRadioButton* manual_radio = nullptr;
    QWidget* symmetric_widget = nullptr;
    QSlider* symmetric_slider = nullptr;
    QLabel* symmetric_label = nullptr;
    QWidget* asymmetric_widget = nullptr;
    QSlider* upper_slider = nullptr;
    QLabel* upper_label = nullptr;
    QSlider* lower_slider = nullptr;
    QLabel* lower_label = nullptr;
    QWidget* manual_widget = nullptr;
    QDoubleSpinBox* high_spin = nullptr;
    QDoubleSpinBox* low_spin = nullptr;
    QLabel* high_price_label = nullptr;
    QLabel* low_price_label = nullptr;
    QTabWidget* type_tabs = nullptr;
    QPushButton* execute_btn = nullptr;

signals:
    void execute_strategy(const QString& strategy_type, double high, double low);
    void params_changed();

private slots:
    void _on_mode_changed(bool checked);
    void _on_symmetric_changed(int value);
    void _on_upper_changed(int value);
    void _on_lower_changed(int value);
    void _on_manual_changed();
    void _on_type_changed();
    void _on_execute();

private:
    void init_ui();
    void _on_ratio_changed(QLabel* value_label, int value);
    void _update_price_display();
    void _write_price_labels(double high, double low);

    double _current_price = 0.0;
    int _price_decimals = min_price_decimals;
};

// The same panel on the spot tab: a class of its own so that the two tabs hold distinct panels.
class SpotStrategyPanel : public StrategyPanel {
    Q_OBJECT
public:
    explicit SpotStrategyPanel(QWidget* parent = nullptr);
};

} // namespace corvane
