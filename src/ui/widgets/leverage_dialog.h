#pragma once
// The small dialog in which the trader enters the leverage of the current swap instrument: one field in cross
// margin, a long and a short field otherwise. It only checks the values and reports them through `confirmed`.

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace corvane {

class LeverageDialog : public QDialog {
    Q_OBJECT
public:
    // Any margin mode but "cross" gets the two-field face; the mode is emitted unchanged.
    // The dialog deletes itself when its run ends (confirm, cancel, Escape, close), so the caller runs it once
    // and does not touch it afterwards.
    LeverageDialog(const QString& margin_mode, int lever_long, int lever_short, QWidget* parent = nullptr);

    // Only the fields of the dialog's face exist; the others stay null.
    QLineEdit* lever_input = nullptr;
    QLineEdit* long_lever_input = nullptr;
    QLineEdit* short_lever_input = nullptr;

signals:
    void confirmed(const QString& margin_mode, int lever_long, int lever_short);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Shows a refused confirmation, modal over the dialog; tests replace it so that they never block.
    virtual void show_warning(const QString& title, const QString& text);
    // Appends the preset leverages to a chooser and selects current_lever when it is one of them, else the
    // chooser's first entry. The dialog's own face uses free entry fields instead.
    void _populate_lever_options(QComboBox* combo, int current_lever);

private slots:
    void _on_confirm();

private:
    void init_ui();
    QLineEdit* _add_field(QVBoxLayout* layout, const QString& caption, int value);

    QString _margin_mode;
    int _lever_long;
    int _lever_short;
};

} // namespace corvane
