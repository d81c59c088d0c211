#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include "i18n/language_manager.h"
#include "utils/logger.h"
#include "utils/paths.h"

namespace corvane {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

const char* yes_no(bool value)
{
    return value ? "true" : "false";
}

} // namespace

MainWindow::MainWindow()
{
    log_path_report();

    setWindowTitle(QStringLiteral("Corvane"));
    setFixedSize(380, 980);
    setWindowFlags(Qt::WindowStaysOnTopHint);

    setup_logger("DEBUG", /*log_to_file=*/false);

    init_language(language_file_candidates(application_dir()));

    // Trading states, panels, styles, preferences and the automatic connect are built on top of this.
}

QString MainWindow::prefs_file()
{
    return QDir(config_dir()).filePath(QStringLiteral("user_prefs.json"));
}

void MainWindow::log_path_report()
{
    const std::string rule(60, '=');
    const QString prefs = prefs_file();
    LOG_INFO("{}", rule);
    LOG_INFO("路径调试信息");
    // The program always runs as its built executable.
    LOG_INFO("sys.frozen: {}", yes_no(true));
    LOG_INFO("sys.executable: {}", native(QCoreApplication::applicationFilePath()).toStdString());
    LOG_INFO("PROJECT_ROOT: {}", native(application_dir()).toStdString());
    LOG_INFO("PREFS_FILE: {}", native(prefs).toStdString());
    LOG_INFO("PREFS_FILE exists: {}", yes_no(QFileInfo::exists(prefs)));
    LOG_INFO("{}", rule);
}

QStringList MainWindow::language_file_candidates(const QString& app_dir)
{
    // This module lies in src/ui under the application folder, so the folder two levels above it is "src" and
    // three levels above is the application folder: the last three candidates name one file.
    const QString module_dir = app_dir + QStringLiteral("/src/ui");
    const QString src_dir = QFileInfo(module_dir).path();
    const QString root_dir = QFileInfo(src_dir).path();
    const QString tail = QStringLiteral("/i18n/config/en_US.json");
    return {
        native(app_dir + tail),
        native(app_dir + QStringLiteral("/..") + tail),
        native(app_dir + QStringLiteral("/src") + tail),
        native(src_dir + tail),
        native(root_dir + QStringLiteral("/src") + tail),
    };
}

QString MainWindow::init_language(const QStringList& candidates, const QString& builtin)
{
    LOG_INFO("语言配置文件路径检测:");
    QString chosen;
    for (int i = 0; i < candidates.size(); ++i) {
        const bool exists = QFileInfo::exists(candidates[i]);
        LOG_INFO("  [{}] {} -> {}", i + 1, candidates[i].toStdString(), exists ? "EXISTS" : "NOT FOUND");
        if (exists && chosen.isEmpty())
            chosen = candidates[i];
    }
    if (!chosen.isEmpty()) {
        try {
            LanguageManager::initialize(chosen.toStdString());
            return chosen;
        } catch (const std::exception& e) {
            LOG_ERROR("语言配置文件加载失败: {} | {}", chosen.toStdString(), e.what());
        }
    }
    LOG_WARNING("语言配置文件未找到，使用默认文本");
    // The window must still start: use the copy of the shipped file that is compiled into the program.
    QFile file(builtin);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("内置语言配置不可用: {}", builtin.toStdString());
        return {};
    }
    const QByteArray data = file.readAll();
    try {
        LanguageManager::initialize_from(nlohmann::ordered_json::parse(data.begin(), data.end()));
    } catch (const std::exception& e) {
        LOG_ERROR("内置语言配置不可用: {} | {}", builtin.toStdString(), e.what());
        return {};
    }
    return builtin;
}

} // namespace corvane
