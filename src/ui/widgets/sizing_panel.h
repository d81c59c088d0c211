#pragma once
// The top of the swap tab: available balance, the position-ratio slider and the resulting target size.
// A view only: the main window computes the sizes from get_ratio and writes them back.

#include <optional>

#include <QWidget>

class QLabel;
class QSlider;

namespace corvane {

class SizingPanel : public QWidget {
    Q_OBJECT
public:
    explicit SizingPanel(QWidget* parent = nullptr);

    int get_ratio() const;
    // Clamped to the slider's 1..100; the label always shows what the slider holds.
    void set_ratio(int percent);
    void update_balance(double balance);
    // Two lines ("多"/"空") only when force_split is set and a short size is given. valid_long and valid_short
    // are accepted for the caller and change nothing shown.
    void update_target_size(qint64 long_size, std::optional<qint64> short_size = std::nullopt, bool force_split = false,
        bool valid_long = true, bool valid_short = true);

    // Accepted and ignored: the ratio slider keeps 1..100 and the panel shows no margin amounts or close sizes.
    void update_slider_range(qint64 max_size);
    void update_long_amount(double amount);
    void update_short_amount(double amount);
    void update_close_sizes(qint64 close_long, qint64 close_short, bool valid_long = true, bool valid_short = true);

    QLabel* balance_label = nullptr;
    QSlider* slider = nullptr;
    QLabel* size_label = nullptr;
    QLabel* ratio_label = nullptr;

signals:
    // The slider's value changed, whatever moved it (mouse, keys, wheel or set_ratio).
    void value_changed();

private slots:
    void _on_slider_changed(int value);

private:
    void init_ui();
};

} // namespace corvane
