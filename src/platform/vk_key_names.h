#pragma once
// Key names for Windows virtual-key codes, the names the Windows key hook reports.  Kept apart from the hook
// (and free of <windows.h>) so that the table is built and tested on every platform.

#include <string>

namespace corvane {

// "f1".."f24", "a".."z", "0".."9", and lower-case names for the usual named keys ("shift", "right ctrl",
// "enter"); an empty text for a code without a name (the caller then names the key by its scan code).
std::string vk_key_name(unsigned vk_code);

} // namespace corvane
