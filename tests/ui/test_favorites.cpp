// Each mode's favourites in the window: stepping to the next favourite (the "switch_instrument" hotkey) and
// editing them in the favourites dialog, with what follows in the panel, the trading states, the file and the log.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "core/market_mode.h"
#include "support/text_list.h"
#include "ui/dialogs/favorite_instruments_dialog.h"
#include "ui/shell/instrument_switcher.h"
#include "ui/widgets/context_panel.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Dropping empty parts turns an empty string into an empty list instead of a list with one empty
// id, so a row with no `deleted` ids deletes nothing.
QStringList split(const QString& list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The lines of the three operations and of the instrument change they may cause, in their order.
QStringList favourite_lines(const WindowFixture& fixture)
{
    QStringList lines;
    // Matching is by the start of the message, so the hotkey line needs a prefix of its own
    // although it contains the words of the plain change line. The "常用币种" prefix covers both the
    // "updated" line and the "list is empty" warning. The order of the log is kept, and the rows
    // rely on it.
    for (const QString& message : fixture.log.messages())
        if (message.startsWith(QStringLiteral("快捷键切换币种")) || message.startsWith(QStringLiteral("常用币种"))
            || message.startsWith(QStringLiteral("切换币种")))
            lines << message;
    return lines;
}

// A window in `tab` with the preferences `prefs`, the mode's `loaded` list (none: not loaded yet) and `shown`
// selected in the panel.
std::unique_ptr<MainWindow> window_with(
    WindowFixture& fixture, int tab, const QString& prefs, const QString& loaded, const QString& shown)
{
    // The file has to be in place before the window is built, because the rows expect the window
    // to start from it. With an empty `prefs` nothing is written, and the rows then expect the
    // three default favourites.
    if (!prefs.isEmpty())
        fixture.write_prefs(prefs.toUtf8());
    auto window = fixture.make_window();
    // The tab is chosen before the list and the instrument are set, so that the selection below is
    // made in the mode under test.
    window->mode_tab->setCurrentIndex(tab);
    if (!loaded.isEmpty())
        window->switcher().show_loaded_instruments(mode_of_tab(tab), split(loaded));
    if (!shown.isEmpty())
        window->context_panel->set_current_inst(shown);
    // Building the window and choosing the instrument may log lines of their own. Clearing here
    // leaves only what the tested operation writes.
    fixture.log.clear();
    return window;
}

// Gives an empty string when every "name=value" expectation holds, otherwise the text of the first
// mismatch, which the callers pass to QVERIFY2 as the failure message.
QString check(MainWindow& window, const WindowFixture& fixture, const QStringList& expected)
{
    return first_mismatch(window, fixture, expected);
}

} // namespace

// Qt Test pairs each function with the `_data` function of the same name and runs it once per row.
// Each run builds its own fixture and window, so the rows do not depend on their order.
class TestFavorites : public QObject {
    Q_OBJECT

private slots:
    void next_favorite_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");
        // The default swap favourites are BTC, ETH and SOL in that order: from ETH at index 1 the
        // step goes to SOL at index 2. The spot instrument has to stay where it was, and the
        // instrument change is logged before the hotkey's own line.
        QTest::newRow("second gives the third")
            << 0 << QString() << "ETH-USDT-SWAP" << texts({ "swap_inst=SOL-USDT-SWAP", "spot_inst=BTC-USDT" })
            << texts({ "切换币种 (SWAP): SOL-USDT-SWAP", "快捷键切换币种: SOL-USDT-SWAP (模式: SWAP)" });
        // SOL is at index 2, the end of the list, so the step wraps round to BTC at index 0.
        QTest::newRow("the last gives the first")
            << 0 << QString() << "SOL-USDT-SWAP" << texts({ "swap_inst=BTC-USDT-SWAP" })
            << texts({ "切换币种 (SWAP): BTC-USDT-SWAP", "快捷键切换币种: BTC-USDT-SWAP (模式: SWAP)" });
        // XRP is current but not among the favourites, so there is no position to step from and
        // the first favourite is taken.
        QTest::newRow("no favourite shown gives the first")
            << 0 << R"({"trading": {"inst_id": "XRP-USDT-SWAP"}})" << QString()
            << texts({ "swap_inst=BTC-USDT-SWAP", "shown_inst=BTC-USDT-SWAP" })
            << texts({ "切换币种 (SWAP): BTC-USDT-SWAP", "快捷键切换币种: BTC-USDT-SWAP (模式: SWAP)" });
        // With one favourite the next one is the same one. The hotkey still reports it, but no
        // instrument changed, so the "切换币种" line is missing.
        QTest::newRow("a single favourite already shown")
            << 0 << R"({"favorite_instruments": ["ETH-USDT-SWAP"], "trading": {"inst_id": "ETH-USDT-SWAP"}})"
            << QString() << texts({ "swap_inst=ETH-USDT-SWAP" })
            << texts({ "快捷键切换币种: ETH-USDT-SWAP (模式: SWAP)" });
        QTest::newRow("spot mode") << 1 << QString() << "BTC-USDT"
                                   << texts({ "spot_inst=ETH-USDT", "swap_inst=BTC-USDT-SWAP" })
                                   << texts({ "切换币种 (SPOT): ETH-USDT", "快捷键切换币种: ETH-USDT (模式: SPOT)" });
        // An empty array in the file is a choice and stays empty. It is not replaced by the three
        // defaults, as a missing key is. The current instrument is kept and only the warning
        // appears.
        QTest::newRow("no favourites") << 0 << R"({"favorite_instruments": []})" << QString()
                                       << texts({ "swap_inst=BTC-USDT-SWAP", "shown_inst=BTC-USDT-SWAP" })
                                       << texts({ "常用币种列表为空，无法切换" });
    }
    void next_favorite()
    {
        QFETCH(int, tab);
        QFETCH(QString, prefs);
        QFETCH(QString, shown);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);
        WindowFixture fixture;
        // No loaded list is passed, so stepping has to work from the favourites alone.
        auto window = window_with(fixture, tab, prefs, QString(), shown);

        window->switch_to_next_favorite();

        const QString wrong = check(*window, fixture, expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(favourite_lines(fixture), logged);
        const QString empty = QStringLiteral("常用币种列表为空，无法切换");
        // favourite_lines() ignores the level, so this checks it separately: the empty-list text
        // must be found at warn level exactly in the row that expects it. In the other rows both
        // sides are false.
        QCOMPARE(fixture.log.messages(spdlog::level::warn).contains(empty), logged.contains(empty));
    }

    void dialog_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("prefs");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("logged");
        // The ETH card is deleted inside the dialog before cancelling, so this shows that edits
        // are dropped. "<unreadable>" means that no preferences file was written, since dialog()
        // removed it beforehand.
        QTest::newRow("cancelled: nothing changes")
            << 0 << QString() << QString() << QString() << "ETH-USDT-SWAP" << false
            << texts({ "swap_favorites=BTC-USDT-SWAP,ETH-USDT-SWAP,SOL-USDT-SWAP", "file=<unreadable>" })
            << QStringList {};
        QTest::newRow("accepted unchanged: refilled, saved, logged")
            << 0 << QString() << QString() << QString() << QString() << true
            << texts({ "swap_favorites=BTC-USDT-SWAP,ETH-USDT-SWAP,SOL-USDT-SWAP",
                   "file:favorite_instruments=[\"BTC-USDT-SWAP\",\"ETH-USDT-SWAP\",\"SOL-USDT-SWAP\"]" })
            << texts({ "常用币种已更新 (SWAP): ['BTC-USDT-SWAP', 'ETH-USDT-SWAP', 'SOL-USDT-SWAP']" });
        // XRP is current and no favourite. Once BTC is deleted, ETH is the first one left and
        // becomes current, and that change is logged before the update of the favourites.
        QTest::newRow("before the list is loaded the first favourite becomes current")
            << 0 << R"({"trading": {"inst_id": "XRP-USDT-SWAP"}})" << QString() << QString() << "BTC-USDT-SWAP" << true
            << texts({ "swap_inst=ETH-USDT-SWAP", "swap_favorites=ETH-USDT-SWAP,SOL-USDT-SWAP" })
            << texts({ "切换币种 (SWAP): ETH-USDT-SWAP", "常用币种已更新 (SWAP): ['ETH-USDT-SWAP', 'SOL-USDT-SWAP']" });
        // The combo holds the starred favourites, a separator, then the loaded instruments that
        // are no favourites. ETH loses its star and moves below the line but stays selected. SOL
        // is listed although the loaded list lacks it.
        QTest::newRow("the shown one removed stays, as a listed instrument")
            << 0 << QString() << "BTC-USDT-SWAP,ETH-USDT-SWAP,XRP-USDT-SWAP"
            << "ETH-USDT-SWAP"
            << "ETH-USDT-SWAP" << true
            << texts({ "shown_inst=ETH-USDT-SWAP", "swap_inst=ETH-USDT-SWAP",
                   "combo=★ BTC-USDT-SWAP|★ SOL-USDT-SWAP|──────────|ETH-USDT-SWAP|XRP-USDT-SWAP" })
            << texts({ "常用币种已更新 (SWAP): ['BTC-USDT-SWAP', 'SOL-USDT-SWAP']" });
        // BTC stays shown because it is also in the loaded list, now without a star. The file gets
        // an empty array, so the empty choice is kept.
        QTest::newRow("all removed: only the list, no separator")
            << 0 << QString() << "BTC-USDT-SWAP,XRP-USDT-SWAP" << QString()
            << "BTC-USDT-SWAP,ETH-USDT-SWAP,SOL-USDT-SWAP" << true
            << texts({ "shown_inst=BTC-USDT-SWAP", "combo=BTC-USDT-SWAP|XRP-USDT-SWAP",
                   "swap_favorites=", "file:favorite_instruments=[]" })
            << texts({ "常用币种已更新 (SWAP): []" });
        QTest::newRow("spot mode edits the spot favourites")
            << 1 << QString() << QString() << QString() << "SOL-USDT" << true
            << texts({ "spot_favorites=BTC-USDT,ETH-USDT", "swap_favorites=BTC-USDT-SWAP,ETH-USDT-SWAP,SOL-USDT-SWAP",
                   "shown_inst=BTC-USDT" })
            << texts({ "常用币种已更新 (SPOT): ['BTC-USDT', 'ETH-USDT']" });
    }
    void dialog()
    {
        QFETCH(int, tab);
        QFETCH(QString, prefs);
        QFETCH(QString, loaded);
        QFETCH(QString, shown);
        QFETCH(QString, deleted);
        QFETCH(bool, accept);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, logged);
        WindowFixture fixture;
        auto window = window_with(fixture, tab, prefs, loaded, shown);
        // With the file gone, one found after the dialog can only have been written since. Rows
        // that bring their own preferences keep their file.
        if (prefs.isEmpty())
            QFile::remove(fixture.prefs_path());
        fixture.log.clear();
        QStringList offered;
        // Plays the user: it notes the list on offer before touching anything, deletes the cards
        // named by the row, then saves or cancels. The cast is to a reference, so a dialog of
        // another type throws instead of being passed over.
        fixture.host.answer = [&](QDialog& dialog) {
            auto& favourites = dynamic_cast<FavoriteInstrumentsDialog&>(dialog);
            offered = favourites.get_favorites();
            // The cards are looked up again for each id, so a deletion that changes them does not
            // leave the next id with an old list.
            for (const QString& id : split(deleted))
                for (FavoriteInstrumentCard* card : favourites.findChildren<FavoriteInstrumentCard*>())
                    if (card->inst_id() == id)
                        card->delete_btn->click();
            (accept ? favourites.save_btn : favourites.cancel_btn)->click();
            return favourites.result();
        };

        window->show_favorite_instruments_dialog();

        QCOMPARE(fixture.host.dialogs, texts({ "corvane::FavoriteInstrumentsDialog" }));
        // No row of dialog_data() sets favourites of its own, so the dialog has to offer the three
        // defaults of the tab's mode.
        QCOMPARE(offered,
            tab == 0 ? texts({ "BTC-USDT-SWAP", "ETH-USDT-SWAP", "SOL-USDT-SWAP" })
                     : texts({ "BTC-USDT", "ETH-USDT", "SOL-USDT" }));
        const QString wrong = check(*window, fixture, expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(favourite_lines(fixture), logged);
    }
};

QTEST_MAIN(TestFavorites)
#include "test_favorites.moc"
