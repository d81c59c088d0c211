#pragma once
// Editing one mode's favourite instruments: one card per favourite with a delete button, an add dialog that
// offers the mode's instruments not yet chosen, cancel and save. The dialog edits a copy; its caller reads
// get_favorites() only when exec() returned accepted.

#include <functional>

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class FavoriteInstrumentCard : public QFrame {
    Q_OBJECT
public:
    using DeleteCallback = std::function<void(const QString& inst_id)>;

    FavoriteInstrumentCard(const QString& inst_id, DeleteCallback on_delete, QWidget* parent = nullptr);

    QString inst_id() const { return _inst_id; }

    QPushButton* delete_btn = nullptr;

private slots:
    void _on_delete_clicked();

private:
    void init_ui();

    QString _inst_id;
    DeleteCallback _on_delete;
};

class AddInstrumentDialog : public QDialog {
    Q_OBJECT
public:
    // Offers, in their order, the ids of all_instruments that are not in existing at this moment.
    AddInstrumentDialog(const QStringList& all_instruments, const QStringList& existing, QWidget* parent = nullptr);

    // The combo box's text at the last confirm; empty before.
    QString selected() const { return _selected; }

    QComboBox* combo = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* confirm_btn = nullptr;

private slots:
    // Accepts only with an entry chosen: with nothing offered the dialog stays open.
    void _on_confirm();

private:
    void init_ui();

    QStringList _all_instruments;
    QStringList _existing;
    QString _selected;
};

class FavoriteInstrumentsDialog : public QDialog {
    Q_OBJECT
public:
    FavoriteInstrumentsDialog(
        const QStringList& favorites, const QStringList& all_instruments, QWidget* parent = nullptr);

    // The edited list: the given order less the deleted entries, then the added ids in the order added.
    QStringList get_favorites() const { return _favorites; }

    QWidget* cards_container = nullptr;
    QVBoxLayout* cards_layout = nullptr;
    QScrollArea* scroll = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

private slots:
    void _on_add();

private:
    void init_ui();
    void _refresh_cards();
    void _on_delete(const QString& inst_id);

    QStringList _favorites;
    QStringList _all_instruments;
};

} // namespace corvane
