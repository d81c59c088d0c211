#pragma once
// Spot sizing: the available balances of the pair, the buy and sell ratios, and the amounts they give.
// The panel computes nothing; the window reads the ratios and pushes the amounts back with update_all.

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

namespace corvane {

class SpotSizingPanel : public QWidget {
    Q_OBJECT
public:
    explicit SpotSizingPanel(QWidget* parent = nullptr);

    int get_buy_ratio() const;
    // Clamped to 1..100; goes through the slider's own change, so a new value emits value_changed.
    void set_buy_ratio(int percent);
    int get_sell_ratio() const;
    void set_sell_ratio(int percent);
    // The buy ratio, never the sell ratio.
    int get_ratio() const;

    void update_base_ccy_balance(double balance, const QString& symbol = QStringLiteral("BTC"));
    void update_quote_ccy_balance(double balance, const QString& symbol = QStringLiteral("USDT"));
    void update_buy_amount(double amount, const QString& symbol = QStringLiteral("USDT"));
    void update_sell_qty(double qty, const QString& symbol = QStringLiteral("BTC"));
    // The buy amount is labelled with the quote currency, the sell quantity with the base currency.
    void update_all(double base_ccy_available, double quote_ccy_available, double buy_amount, double sell_qty,
        const QString& base_symbol = QStringLiteral("BTC"), const QString& quote_symbol = QStringLiteral("USDT"));

    QLabel* base_ccy_label = nullptr;
    QLabel* quote_ccy_label = nullptr;
    QSlider* buy_slider = nullptr;
    QLabel* buy_slider_label = nullptr;
    QSlider* sell_slider = nullptr;
    QLabel* sell_slider_label = nullptr;
    QLabel* buy_amount_label = nullptr;
    QLabel* sell_qty_label = nullptr;

signals:
    void value_changed();

private slots:
    void _on_buy_slider_changed(int value);
    void _on_sell_slider_changed(int value);

private:
    void init_ui();
};

} // namespace corvane
