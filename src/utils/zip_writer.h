#pragma once
// Packs one file into a zip archive (a single deflated entry), for closed log files.

#include <filesystem>
#include <string>

namespace corvane {

// Writes `archive` holding `source` under its file name.  On failure returns false with the reason in
// `error`, and leaves no partial archive behind; `source` is never touched.
bool zip_single_file(const std::filesystem::path& source, const std::filesystem::path& archive, std::string& error);

} // namespace corvane
