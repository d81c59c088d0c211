// Start-up cost of the main window's widgets: the whole window as the program builds it (constructor and first
// frame), and its widget tree built two ways, top-down (the window style and the empty styled tab pages first,
// then the panels inside them) and bottom-up (filled pages joining the styled tab widget, the window style last).
//
//   bench_window_build [runs]      runs each variant `runs` times (default 7), each in a fresh process (a cold
//                                  start: no style sheet or font cache yet), and prints the medians.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_stats.h"
#include "platform/memory_credential_store.h"
#include "ui/main_window.h"
#include "ui/shell/separator.h"
#include "ui/shell/spot_page.h"
#include "ui/shell/swap_page.h"
#include "ui/shell/window_header.h"
#include "ui/shell/window_styles.h"
#include "ui/widgets/close_position_panel.h"
#include "ui/widgets/context_panel.h"
#include "ui/widgets/execution_panel.h"
#include "ui/widgets/hedge_panel.h"
#include "ui/widgets/open_position_panel.h"
#include "ui/widgets/sizing_panel.h"
#include "ui/widgets/spot_execution_panel.h"
#include "ui/widgets/spot_sizing_panel.h"
#include "ui/widgets/strategy_panel.h"
#include "utils/logger.h"

using namespace corvane;
using bench::median;

namespace {

QVBoxLayout* window_frame(QMainWindow& window)
{
    window.setFixedSize(380, 980);
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(15, 12, 15, 15);
    layout->setSpacing(12);
    return layout;
}

// Bottom-up, in the order the window's layout reads: each page filled while it stands alone, then added to the
// styled tab widget, and the window style last.
void build_bottom_up(QMainWindow& window)
{
    QVBoxLayout* layout = window_frame(window);
    layout->addWidget(new WindowHeader);
    layout->addWidget(make_separator(nullptr));
    layout->addWidget(new ContextPanel);
    auto* tabs = new QTabWidget;
    tabs->setStyleSheet(window_styles::mode_tab());
    auto* swap = new QWidget;
    auto* swap_layout = new QVBoxLayout(swap);
    swap_layout->addWidget(new SizingPanel);
    swap_layout->addWidget(new OpenPositionPanel);
    swap_layout->addWidget(make_separator(nullptr));
    swap_layout->addWidget(new HedgePanel);
    swap_layout->addWidget(make_separator(nullptr));
    swap_layout->addWidget(new ClosePositionPanel);
    swap_layout->addWidget(make_separator(nullptr));
    swap_layout->addWidget(new ExecutionPanel);
    swap_layout->addWidget(new StrategyPanel);
    swap_layout->addStretch();
    auto* spot = new QWidget;
    auto* spot_layout = new QVBoxLayout(spot);
    spot_layout->addWidget(new SpotSizingPanel);
    spot_layout->addWidget(make_separator(nullptr));
    spot_layout->addWidget(new SpotExecutionPanel);
    spot_layout->addWidget(new SpotStrategyPanel);
    spot_layout->addStretch();
    tabs->addTab(swap, QStringLiteral("SWAP"));
    tabs->addTab(spot, QStringLiteral("SPOT"));
    layout->addWidget(tabs);
    layout->addStretch();
    window.setStyleSheet(window_styles::main_window());
}

// Top-down, as the window builds itself.
void build_top_down(QMainWindow& window)
{
    window.setStyleSheet(window_styles::main_window());
    QVBoxLayout* layout = window_frame(window);
    QWidget* central = window.centralWidget();
    layout->addWidget(new WindowHeader(central));
    layout->addWidget(make_separator(central));
    layout->addWidget(new ContextPanel(central));
    auto* tabs = new QTabWidget(central);
    tabs->setStyleSheet(window_styles::mode_tab());
    auto* swap = new SwapPage;
    auto* spot = new SpotPage;
    tabs->addTab(swap, QStringLiteral("SWAP"));
    tabs->addTab(spot, QStringLiteral("SPOT"));
    layout->addWidget(tabs);
    layout->addStretch();
    swap->init_ui();
    spot->init_ui();
}

struct Times {
    double build_ms = 0;
    double frame_ms = 0;
};

Times measure(const char* variant)
{
    QTemporaryDir dir;
    MemoryCredentialStore store;
    QElapsedTimer timer;
    Times times;
    std::unique_ptr<QMainWindow> window;
    timer.start();
    if (std::strcmp(variant, "window") == 0) {
        MainWindowOptions options;
        options.prefs_file = dir.filePath(QStringLiteral("config/user_prefs.json"));
        options.credential_store = &store;
        options.configure_logging = false;
        window = std::make_unique<MainWindow>(options);
    } else {
        window = std::make_unique<QMainWindow>();
        if (std::strcmp(variant, "top_down") == 0)
            build_top_down(*window);
        else
            build_bottom_up(*window);
    }
    times.build_ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    // The first frame: every widget not polished yet is polished now.
    const QPixmap frame = window->grab();
    times.frame_ms = double(timer.nsecsElapsed()) / 1e6;
    return frame.isNull() ? Times {} : times;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        QApplication app(argc, argv);
        remove_all_sinks();
        MainWindow::init_language({});
        const Times t = measure(argv[2]);
        std::printf("%.3f %.3f\n", t.build_ms, t.frame_ms);
        return 0;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::printf(
        "%-10s %12s %12s %12s   (medians of %d cold runs, ms)\n", "variant", "build", "first frame", "sum", runs);
    for (const char* variant : { "bottom_up", "top_down", "window" }) {
        std::vector<double> build, frame, sum;
        for (int i = 0; i < runs; ++i) {
            QProcess child;
            child.start(
                QCoreApplication::applicationFilePath(), { QStringLiteral("--once"), QString::fromLatin1(variant) });
            if (!child.waitForFinished(60000))
                return 1;
            double b = 0, f = 0;
            if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &b, &f) != 2)
                return 1;
            build.push_back(b);
            frame.push_back(f);
            sum.push_back(b + f);
        }
        std::printf("%-10s %12.1f %12.1f %12.1f\n", variant, median(build), median(frame), median(sum));
    }
    return 0;
}
