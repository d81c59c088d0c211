#pragma once
// Where the program keeps its files: the application folder is the folder that holds the executable.
// Its "config" folder holds the preferences and settings files, "i18n/config" the language file, "logs" the logs.

#include <filesystem>
#include <string>

#include <QString>

namespace corvane {

// The folder of the running executable (works before and after QCoreApplication exists).
QString application_dir();

// application_dir() + "/config".
QString config_dir();

// UTF-8 text of a path and back, the same on every platform (std::filesystem's narrow form is the ANSI code
// page on Windows).
std::string utf8_text(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

} // namespace corvane
