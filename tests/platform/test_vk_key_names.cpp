/*
 * Checks vk_key_name against a table of Windows virtual-key codes: names_data supplies the codes
 * with their expected names, and names runs once for each row.
 */
#include <QTest>

#include "platform/vk_key_names.h"

using namespace corvane;

class TestVkKeyNames : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        // The u suffix matters: a value streamed into a row must have the column's type, here
        // uint.
        QTest::newRow("F1") << 0x70u << "f1";
        QTest::newRow("F13, first of the hotkey keys") << 0x7Cu << "f13";
        QTest::newRow("F21, last of the hotkey keys") << 0x84u << "f21";
        QTest::newRow("F24") << 0x87u << "f24";
        QTest::newRow("letter") << uint('Q') << "q";
        QTest::newRow("digit") << uint('7') << "7";
        QTest::newRow("keypad digit") << 0x63u << "num 3";
        QTest::newRow("left shift") << 0xA0u << "shift";
        QTest::newRow("right ctrl") << 0xA3u << "right ctrl";
        QTest::newRow("unnamed code") << 0xE9u << "";
        // F24 is 0x87, so this is the first code after the function keys.
        QTest::newRow("past F24") << 0x88u << "";
    }
    void names()
    {
        QFETCH(uint, code);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(vk_key_name(code)), name);
    }
};

QTEST_GUILESS_MAIN(TestVkKeyNames)
#include "test_vk_key_names.moc"
