// The yardstick of the start-up benchmark: a bare Qt window of the program's size (380 x 980) with about as many
// widgets as the program shows (a header row, a context row, two tab pages of labels, sliders and buttons), no
// style sheet, no files, no settings.  It only starts and waits to be closed.

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QWidget* page(int rows)
{
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    for (int row = 0; row < rows; ++row) {
        layout->addWidget(new QLabel(QStringLiteral("Label %1").arg(row)));
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(1, 100);
        layout->addWidget(slider);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(new QRadioButton(QStringLiteral("Long")));
        buttons->addWidget(new QPushButton(QStringLiteral("Buy")));
        buttons->addWidget(new QPushButton(QStringLiteral("Sell")));
        layout->addLayout(buttons);
    }
    layout->addStretch();
    return widget;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setFixedSize(380, 980);
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);

    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("●")));
    header->addWidget(new QLabel(QStringLiteral("Not connected")));
    header->addStretch();
    for (const char* caption : { "Connect", "Disconnect", "Pin", "Settings" })
        header->addWidget(new QPushButton(QString::fromLatin1(caption)));
    layout->addLayout(header);

    auto* context = new QHBoxLayout;
    auto* instruments = new QComboBox;
    instruments->addItems({ QStringLiteral("BTC-USDT-SWAP"), QStringLiteral("ETH-USDT-SWAP") });
    context->addWidget(instruments);
    context->addWidget(new QPushButton(QStringLiteral("Favorites")));
    context->addWidget(new QLabel(QStringLiteral("Price")));
    context->addWidget(new QLabel(QStringLiteral("Leverage")));
    layout->addLayout(context);

    // 2 x (6 + 4) rows of four widgets, with the header, context row and containers about 60 in all.
    auto* tabs = new QTabWidget;
    tabs->addTab(page(6), QStringLiteral("SWAP"));
    tabs->addTab(page(4), QStringLiteral("SPOT"));
    layout->addWidget(tabs);

    window.show();
    return app.exec();
}
