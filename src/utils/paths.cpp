/*
 * Takes the executable's folder from Qt once the application object exists and from the kernel's
 * link before that, and passes path text through char8_t strings so its bytes stay UTF-8.
 */
#include "utils/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane {

QString application_dir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists, ask the kernel which file is running.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString target = exe.symLinkTarget();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
    // Reached when the link gives no target, for example without /proc; the result then depends on
    // the directory the process runs in.
    return QDir::currentPath();
}

QString config_dir()
{
    return QDir(application_dir()).filePath(QStringLiteral("config"));
}

std::string utf8_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return { text.begin(), text.end() };
}

std::filesystem::path path_from_utf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace corvane
