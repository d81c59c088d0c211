#pragma once
// The instrument strip above the mode tabs: instrument chooser with favourites, last price, and the leverage,
// margin-mode and contract-size line. Shared by the swap and spot modes; filled by the main window.

#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "ui/widgets/price_text.h"

class QPushButton;

namespace corvane {

class LeverageDialog;

// A label that reports left clicks. Looking clickable (link colour, hand cursor) is only a look: the label
// reports left clicks whatever setClickable last set, and the owner decides what a click means.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setClickable(bool clickable);
    // The base style that setClickable builds on; the owner sets it together with the label's style sheet.
    void set_original_style(const QString& style) { _original_style = style; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString _original_style;
};

// A combo box whose popup always opens at the top, where the favourites are, rather than at the current entry.
class ScrollTopComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
};

class ContextPanel : public QWidget {
    Q_OBJECT
public:
    explicit ContextPanel(QWidget* parent = nullptr);

    void set_favorites(const QStringList& favorites);
    void set_instruments(const QStringList& instruments);
    // Selects the entry of a bare instrument id (starred or plain); a change of the shown text emits inst_changed.
    void set_current_inst(const QString& inst_id);
    // The bare id of the current entry; empty while the chooser is empty.
    QString get_current_inst() const;

    // The price with four decimals, or with the decimals set_price_decimals gave; a price that is not zero is
    // never shown as zero.
    void update_price(double price, bool up = true);
    // The instrument's tick decimals (0.00000001 has 8): prices show max(4, decimals) decimals from the next
    // update_price on. The window calls it whenever the instrument's tick size is known or changes.
    void set_price_decimals(int decimals);
    // The shown margin mode is always the panel's own (set_margin_mode): margin_mode and has_position are
    // accepted for the caller's convenience and do not change what is shown.
    void update_leverage(int lever_long, int lever_short, const std::optional<QString>& margin_mode = std::nullopt,
        bool has_position = true, double ct_val = 0.01, bool is_spot_mode = false);

    QString get_margin_mode() const { return _margin_mode; }
    // Stored only; the labels follow at the next update_leverage.
    void set_margin_mode(const QString& margin_mode);

    // A new dialog in the panel's margin mode, not shown. It deletes itself when its run ends (confirm, cancel,
    // Escape, close); a dialog that is never run belongs to its parent, or to the caller when it has none.
    LeverageDialog* show_leverage_dialog(int lever_long, int lever_short, QWidget* parent = nullptr) const;

    ScrollTopComboBox* inst_combo = nullptr;
    QPushButton* fav_btn = nullptr;
    QLabel* price_label = nullptr;
    ClickableLabel* leverage_label = nullptr;
    ClickableLabel* margin_label = nullptr;
    QLabel* ct_val_label = nullptr;

signals:
    void inst_changed(const QString& inst_id);
    void favorite_btn_clicked();
    void margin_mode_clicked();
    void leverage_clicked();

private slots:
    void _on_inst_changed(const QString& inst_id);

private:
    void init_ui();
    void _refresh_combo();
    // Row of the instrument entry with exactly this text; the separator is not an instrument and never matches.
    int _find_entry(const QString& text) const;

    QStringList _favorites;
    QStringList _all_instruments;
    QString _margin_mode = QStringLiteral("cross");
    int _price_decimals = min_price_decimals;
};

} // namespace corvane
