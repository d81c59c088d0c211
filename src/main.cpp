// Corvane - OKX 永续合约交易辅助工具
//
// 程序入口
#include <memory>

#include "ui/application.h"
#include "ui/main_window.h"

// Passes a factory, so no MainWindow is built before run_app is entered.
int main(int argc, char* argv[])
{
    return corvane::run_app(argc, argv, [] { return std::make_unique<corvane::MainWindow>(); });
}
