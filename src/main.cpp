// Corvane - OKX 永续合约交易辅助工具
//
// 程序入口
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.show();
    app.exec();
    return 0;
}
