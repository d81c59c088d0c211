// The API settings dialog: what it shows of a record, what it stores, and every way out.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/settings_dialog.h"
#include "window_fixture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Bundles the three credentials and the trading flag so that a test can use one expression both to
// feed the dialog and to state the expected result. Calls that leave out the last argument expect
// demo trading.
ApiConfig api_record(const char* key, const char* secret, const char* passphrase, bool simulated = true)
{
    return ApiConfig { { key, secret, passphrase }, simulated };
}

} // namespace

class TestSettingsDialog : public QObject {
    Q_OBJECT

private slots:
    void built()
    {
        // The flag is given as false because a default record has it true: a dialog that ignored
        // the record would show a ticked box and fail below.
        SettingsDialog dialog(api_record("key", "secret", "pass", false));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.size(), QSize(400, 280));
        // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.api_key_input->text(), QStringLiteral("key"));
        QCOMPARE(dialog.api_key_input->echoMode(), QLineEdit::Normal);
        QCOMPARE(dialog.secret_key_input->text(), QStringLiteral("secret"));
        QCOMPARE(dialog.secret_key_input->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog.passphrase_input->echoMode(), QLineEdit::Password);
        QVERIFY(!dialog.simulated_check->isChecked());
        QVERIFY(!dialog.is_saved());
        // A record of defaults: empty fields, demo trading.
        SettingsDialog empty(ApiConfig {});
        QVERIFY(empty.api_key_input->text().isEmpty());
        QVERIFY(empty.simulated_check->isChecked());
    }

    // Blanks around a value are removed; the given record is never changed; the edited copy is one object.
    void save_trims()
    {
        const ApiConfig given = api_record("old", "old", "old");
        SettingsDialog dialog(given);
        dialog.api_key_input->setText(QStringLiteral("  key \t"));
        dialog.secret_key_input->setText(QStringLiteral(" secret"));
        dialog.passphrase_input->setText(QStringLiteral("pass "));
        dialog.simulated_check->setChecked(false);
        // click() runs the save handler before it returns, so the result can be read on the next
        // line without an event loop, and the dialog need not be shown.
        dialog.save_btn->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.is_saved());
        QCOMPARE(dialog.get_config(), api_record("key", "secret", "pass", false));
        // Taking the address also requires get_config to return a reference; a return by value
        // would not compile here.
        QCOMPARE(&dialog.get_config(), &dialog.get_config());
        QCOMPARE(given, api_record("old", "old", "old"));
    }

    // An empty or blank field: the warning through the host, the dialog stays open, nothing stored; filled in,
    // the next save closes it.
    void empty_field_warns_data()
    {
        // The number is an index into the inputs array of the test below, so the rows and that
        // array must keep the same order.
        QTest::addColumn<int>("field");
        QTest::newRow("API key") << 0;
        QTest::newRow("secret key blank") << 1;
        QTest::newRow("passphrase") << 2;
    }
    void empty_field_warns()
    {
        QFETCH(int, field);
        // Declared before the dialog, which is given its address: locals are destroyed in reverse
        // order, so the host outlives the dialog.
        RecordingHost host;
        SettingsDialog dialog(api_record("key", "secret", "pass"), nullptr, &host);
        QLineEdit* inputs[] = { dialog.api_key_input, dialog.secret_key_input, dialog.passphrase_input };
        // Row 1 gets three spaces and the others an empty string, so a check that looked at the
        // raw text only would let row 1 through.
        inputs[field]->setText(field == 1 ? QStringLiteral("   ") : QString());
        dialog.show();
        dialog.save_btn->click();
        QCOMPARE(host.boxes.size(), std::size_t(1));
        QCOMPARE(host.boxes[0].kind, QStringLiteral("warning"));
        QCOMPARE(host.boxes[0].title, QStringLiteral("Incomplete Settings"));
        QCOMPARE(host.boxes[0].text, QStringLiteral("Please fill in the API key, the secret key and the passphrase."));
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.is_saved());
        // The cleared input must not have reached the record: the refused save leaves all three
        // original values in place.
        QCOMPARE(dialog.get_config(), api_record("key", "secret", "pass"));

        // Just one field was emptied and the other two still hold their values, so filling this
        // one is enough for the save to go through.
        inputs[field]->setText(QStringLiteral("filled"));
        dialog.save_btn->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Cancel, Escape and the title bar's close reject the dialog and store nothing.
    void ways_out_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close") << "close";
    }
    void ways_out()
    {
        QFETCH(QString, way);
        SettingsDialog dialog(api_record("key", "secret", "pass"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Without an edit the last comparison would hold even if leaving the dialog stored the
        // inputs.
        dialog.api_key_input->setText(QStringLiteral("edited"));
        if (way == QLatin1String("cancel"))
            dialog.cancel_btn->click();
        else if (way == QLatin1String("escape"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.is_saved());
        QCOMPARE(dialog.get_config(), api_record("key", "secret", "pass"));
    }
};

// Written out because the language has to be loaded between two steps: after the application
// exists, and before qExec runs the first test that builds a dialog and compares its English
// captions.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The captions come from the shipped language file.
    MainWindow::init_language({}, QStringLiteral(":/i18n/config/en_US.json"));
    TestSettingsDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings_dialog.moc"
