#pragma once
// Where the program keeps its files: the application folder is the folder that holds the executable.
// Its "config" folder holds the preferences and settings files, "i18n/config" the language file, "logs" the logs.

#include <QString>

namespace corvane {

// The folder of the running executable (works before and after QCoreApplication exists).
QString application_dir();

// application_dir() + "/config".
QString config_dir();

}  // namespace corvane
