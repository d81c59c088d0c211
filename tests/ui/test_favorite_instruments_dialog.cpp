/*
 * Plays editing sessions on the favourites window and on the modal dialog that adds an instrument,
 * using real clicks and key presses. The cards in the window's layout show the edited list at
 * once, while the caller takes the list over only after the window was accepted; the tests compare
 * both. Adding blocks inside a nested modal run, so answer_add_dialog starts a timer first and
 * lets it operate the dialog from within that run. Card lifetime is checked as well, because a
 * card's own button triggers the rebuild that removes the card.
 */
#include <functional>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/language_manager.h"
#include "ui/dialogs/favorite_instruments_dialog.h"

using namespace corvane;

namespace {

// Put in front of a label's text so that the empty notice can never be mistaken for a card whose
// id has the same text.
const QString empty_marker = QStringLiteral("<empty>");

// What the card area shows, top to bottom.
QStringList shown(const FavoriteInstrumentsDialog& dialog)
{
    QStringList items;
    for (int i = 0; i < dialog.cards_layout->count(); ++i) {
        // Null for layout items that are not widgets, such as stretches. Both casts then give null
        // and the item is skipped.
        QWidget* widget = dialog.cards_layout->itemAt(i)->widget();
        if (auto* card = qobject_cast<FavoriteInstrumentCard*>(widget))
            items << card->inst_id();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            items << empty_marker + label->text();
    }
    return items;
}

// Finds the nth card with this id, counted from 0, or null if there are fewer. nth goes down only
// on a matching id because the conditions before it short-circuit: for BTC, ETH, BTC and nth 1,
// the first BTC lowers it to 0, ETH leaves it alone and the last card is returned.
FavoriteInstrumentCard* card_for(const FavoriteInstrumentsDialog& dialog, const QString& inst_id, int nth)
{
    for (int i = 0; i < dialog.cards_layout->count(); ++i) {
        auto* card = qobject_cast<FavoriteInstrumentCard*>(dialog.cards_layout->itemAt(i)->widget());
        if (card && card->inst_id() == inst_id && nth-- == 0)
            return card;
    }
    return nullptr;
}

QStringList combo_items(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    return items;
}

// Clicks the add button and plays `answer` on the add dialog inside its modal run. The add dialog is closed
// afterwards whatever the answer did, so that a failing test never blocks.
bool answer_add_dialog(FavoriteInstrumentsDialog& dialog, const std::function<void(AddInstrumentDialog&)>& answer)
{
    bool answered = false;
    QTimer poll;
    // A zero interval fires whenever the event loop has nothing else to do, so the callback runs
    // soon after the add dialog's own loop starts.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // The favourites window is itself modal when it was opened with open(), so it can be the
        // active modal widget here. The cast gives null for it and the timer simply tries again.
        auto* add = qobject_cast<AddInstrumentDialog*>(QApplication::activeModalWidget());
        if (!add)
            return;
        // Stopped before the answer is played, since events processed during the answer could
        // otherwise fire the timer again and play it twice.
        poll.stop();
        answered = true;
        answer(*add);
        if (add->isVisible())
            add->reject();
    });
    poll.start();
    // Returns only when the modal run is over, so the timer has to be running before this click.
    QTest::mouseClick(dialog.add_btn, Qt::LeftButton);
    // Needed when no add dialog came up: the timer is then still active, and answered stays false
    // for the caller to check.
    poll.stop();
    return answered;
}

} // namespace

class TestFavoriteInstrumentsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LanguageManager::initialize(CORVANE_TEST_DATA_DIR "/ui/panel_texts.json"); }

    // Checks fixed texts and sizes, then samples rendered pixels, because a style rule whose
    // selector matches nothing raises no error and shows only in the painted result.
    void builds_both_windows()
    {
        FavoriteInstrumentsDialog dialog({ QStringLiteral("BTC-USDT") }, { QStringLiteral("BTC-USDT") });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("常用币种"));
        QCOMPARE(dialog.size(), QSize(360, 450));
        // Equal minimum and maximum sizes mean that the window cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("管理常用币种"));
        QCOMPARE(dialog.add_btn->text(), QStringLiteral("+ 添加币种"));
        QCOMPARE(dialog.cancel_btn->text(), QStringLiteral("取消"));
        QCOMPARE(dialog.save_btn->text(), QStringLiteral("保存更改"));
        FavoriteInstrumentCard* card = card_for(dialog, QStringLiteral("BTC-USDT"), 0);
        QVERIFY(card);
        QCOMPARE(card->delete_btn->text(), QStringLiteral("✕"));
        // The card's own rule must select its class (namespace and all), or the card shows the area's background.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(card->height(), 40);
        const QImage face = card->grab().toImage();
        QCOMPARE(face.pixelColor(card->width() / 2, card->height() / 2), QColor(0x33, 0x33, 0x33));
        const QColor dark(0x1e, 0x1e, 0x1e);
        QCOMPARE(dialog.grab().toImage().pixelColor(3, 3), dark);

        AddInstrumentDialog add({ QStringLiteral("BTC-USDT"), QStringLiteral("ETH-USDT") }, {});
        QCOMPARE(add.windowTitle(), QStringLiteral("添加币种"));
        QCOMPARE(add.size(), QSize(320, 140));
        QCOMPARE(add.combo->currentText(), QStringLiteral("BTC-USDT"));
        QCOMPARE(add.confirm_btn->text(), QStringLiteral("确认"));
        // The combo already has a current entry, yet nothing counts as selected until the dialog
        // is confirmed.
        QVERIFY(add.selected().isEmpty());
        add.show();
        QVERIFY(QTest::qWaitForWindowExposed(&add));
        QCOMPARE(add.grab().toImage().pixelColor(3, 3), dark);
    }

    // Steps are separated by semicolons, each a verb with one argument. del and del2 click the
    // first or second card with that id; offer compares the add dialog's choices, with "-" for
    // none; add, add-cancel and add-escape pick an instrument and then confirm, cancel or press
    // Escape. The cards column is what the window shows at the end, and handler_list is what the
    // caller is left with, which differs when the session is not saved.
    void edit_sequences_data()
    {
        QTest::addColumn<QStringList>("favorites");
        QTest::addColumn<QStringList>("instruments");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("finish");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QStringList>("handler_list");

        const QString btc = QStringLiteral("BTC-USDT"), eth = QStringLiteral("ETH-USDT"),
                      sol = QStringLiteral("SOL-USDT"), xrp = QStringLiteral("XRP-USDT"),
                      gone = QStringLiteral("LUNA-USDT");
        const QStringList all { btc, eth, sol, xrp };
        const QStringList empty { empty_marker + QStringLiteral("暂无常用币种") };

        QTest::newRow("empty list, save") << QStringList {} << all << ""
                                          << "save" << empty << QStringList {};
        QTest::newRow("delete the last card, save") << QStringList { btc } << all << "del BTC-USDT"
                                                    << "save" << empty << QStringList {};
        // The window shows the empty notice, since the deletion was applied to its own list, but
        // the caller still holds BTC-USDT after the cancel.
        QTest::newRow("delete the last card, cancel") << QStringList { btc } << all << "del BTC-USDT"
                                                      << "cancel" << empty << QStringList { btc };
        QTest::newRow("delete, Escape") << QStringList { btc, eth } << all << "del BTC-USDT"
                                        << "escape" << QStringList { eth } << QStringList { btc, eth };
        QTest::newRow("everything a favourite")
            << QStringList { btc, eth } << QStringList { btc, eth } << "offer -; del BTC-USDT"
            << "save" << QStringList { eth } << QStringList { eth };
        QTest::newRow("no instruments yet") << QStringList { btc } << QStringList {} << "offer -"
                                            << "save" << QStringList { btc } << QStringList { btc };
        // A favourite that is not among the instruments still gets a card and can be deleted. The
        // offer is the instruments without the favourites, so only ETH-USDT is left.
        QTest::newRow("favourite missing from the instruments")
            << QStringList { gone, btc } << QStringList { btc, eth } << "offer ETH-USDT; del LUNA-USDT"
            << "save" << QStringList { btc } << QStringList { btc };
        QTest::newRow("add dialog cancelled or closed")
            << QStringList { btc } << all << "add-cancel ETH-USDT; add-escape SOL-USDT"
            << "save" << QStringList { btc } << QStringList { btc };
        // With BTC and ETH as favourites, SOL and XRP remain. Deleting BTC brings it back at its
        // place in the instrument order, in front of SOL and not at the end.
        QTest::newRow("offer follows the edits") << QStringList { btc } << all
                                                 << "add ETH-USDT; offer SOL-USDT,XRP-USDT; del BTC-USDT; "
                                                    "offer BTC-USDT,SOL-USDT,XRP-USDT"
                                                 << "save" << QStringList { eth } << QStringList { eth };
        // Either card's button removes the first occurrence.
        QTest::newRow("duplicate given, second card deleted")
            << QStringList { btc, eth, btc } << all << "del2 BTC-USDT"
            << "save" << QStringList { eth, btc } << QStringList { eth, btc };
        QTest::newRow("two added, appended in order")
            << QStringList { sol } << all << "add XRP-USDT; add BTC-USDT"
            << "save" << QStringList { sol, xrp, btc } << QStringList { sol, xrp, btc };
        QTest::newRow("added, then cancel") << QStringList { sol } << all << "add XRP-USDT"
                                            << "cancel" << QStringList { sol, xrp } << QStringList { sol };
        // Adding appends, so an instrument that was deleted and added again does not return to its
        // old position.
        QTest::newRow("deleted and added back goes last")
            << QStringList { btc, eth } << all << "del BTC-USDT; add BTC-USDT"
            << "save" << QStringList { eth, btc } << QStringList { eth, btc };
    }
    void edit_sequences()
    {
        QFETCH(QStringList, favorites);
        QFETCH(QStringList, instruments);
        QFETCH(QString, steps);
        QFETCH(QString, finish);
        QFETCH(QStringList, cards);
        QFETCH(QStringList, handler_list);

        // The window's handler: it takes the edited list only from an accepted dialog.
        QStringList handler = favorites;
        FavoriteInstrumentsDialog dialog(handler, instruments);
        // Shows the window without blocking, unlike exec(), so the steps below can run while it is
        // open.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Skipping empty parts makes the row with no steps go straight to the finish.
        for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Trimming removes the blank after a semicolon, which would otherwise become an empty
            // first word and hide the verb.
            const QStringList words = step.trimmed().split(QLatin1Char(' '));
            const QString verb = words.value(0);
            const QString arg = words.value(1);
            if (verb == u"del" || verb == u"del2") {
                FavoriteInstrumentCard* card = card_for(dialog, arg, verb == u"del2" ? 1 : 0);
                QVERIFY2(card, qPrintable(step));
                QTest::mouseClick(card->delete_btn, Qt::LeftButton);
            } else if (verb == u"offer") {
                QStringList offered;
                bool closed_by_confirm = false;
                QVERIFY(answer_add_dialog(dialog, [&](AddInstrumentDialog& add) {
                    // Copied here because the dialog is deleted once its modal run ends and the
                    // combo cannot be read afterwards.
                    offered = combo_items(*add.combo);
                    if (offered.isEmpty()) {
                        QTest::mouseClick(add.confirm_btn, Qt::LeftButton); // nothing to confirm: stays open
                        // Only recorded here and checked outside the lambda, after the modal run
                        // has ended. Confirming an empty combo must leave the dialog open.
                        closed_by_confirm = !add.isVisible();
                    }
                }));
                QCOMPARE(offered, arg == u"-" ? QStringList {} : arg.split(QLatin1Char(',')));
                QVERIFY(!closed_by_confirm);
            } else {
                QVERIFY(answer_add_dialog(dialog, [&](AddInstrumentDialog& add) {
                    const int index = add.combo->findText(arg);
                    QVERIFY2(index >= 0, qPrintable(step));
                    add.combo->setCurrentIndex(index);
                    if (verb == u"add")
                        QTest::mouseClick(add.confirm_btn, Qt::LeftButton);
                    else if (verb == u"add-cancel")
                        QTest::mouseClick(add.cancel_btn, Qt::LeftButton);
                    else
                        QTest::keyClick(&add, Qt::Key_Escape);
                }));
            }
            // Each add dialog is deleted after its modal run.
            QCOMPARE(dialog.findChildren<AddInstrumentDialog*>().size(), 0);
        }
        QCOMPARE(shown(dialog), cards);

        if (finish == u"save")
            QTest::mouseClick(dialog.save_btn, Qt::LeftButton);
        else if (finish == u"cancel")
            QTest::mouseClick(dialog.cancel_btn, Qt::LeftButton);
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        // Mirrors the contract for a caller: get_favorites returns the edited list even after a
        // cancel, so the result has to be tested first.
        if (dialog.result() == QDialog::Accepted)
            handler = dialog.get_favorites();
        QCOMPARE(dialog.result(), finish == u"save" ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(handler, handler_list);
    }

    // The card whose button started the refresh is still inside its click: it goes only afterwards.
    void clicked_card_outlives_its_click()
    {
        FavoriteInstrumentsDialog dialog({ QStringLiteral("BTC-USDT"), QStringLiteral("ETH-USDT") }, {});
        QPointer<FavoriteInstrumentCard> clicked = card_for(dialog, QStringLiteral("BTC-USDT"), 0);
        QPointer<FavoriteInstrumentCard> other = card_for(dialog, QStringLiteral("ETH-USDT"), 0);
        bool alive_in_click = false;
        // The queued call is posted during the click and runs when events are next delivered. It
        // then records whether the card still exists after the handlers connected directly have
        // finished.
        connect(
            clicked->delete_btn, &QPushButton::clicked, &dialog, [&] { alive_in_click = !clicked.isNull(); },
            Qt::QueuedConnection);
        // Emits clicked synchronously with no event loop in between, so a card that is gone right
        // after this line was deleted inside its own signal.
        clicked->delete_btn->click();
        QVERIFY(clicked);
        // The clicked card has already left the layout although its object still exists.
        QCOMPARE(shown(dialog), QStringList { QStringLiteral("ETH-USDT") });
        QCoreApplication::sendPostedEvents();
        // The general call above leaves deferred deletions waiting at this loop level; naming the
        // event type delivers them. This order lets the queued check run before the cards go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive_in_click);
        QVERIFY(!clicked);
        QVERIFY(!other); // rebuilt as a new card
        // Only the new ETH-USDT card is left, so the rebuild leaves no old cards behind as
        // children of the dialog.
        QCOMPARE(dialog.findChildren<FavoriteInstrumentCard*>().size(), 1);
    }
};

QTEST_MAIN(TestFavoriteInstrumentsDialog)
#include "test_favorite_instruments_dialog.moc"
