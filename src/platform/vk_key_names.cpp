/*
 * Turns a key code into a name by testing the regular ranges first, where the name is computed
 * from the offset, and then a switch over single codes. For example, 0x74 gives 0x74 - 0x70 + 1 =
 * 5, hence "f5".
 */
#include "platform/vk_key_names.h"

namespace corvane {

std::string vk_key_name(unsigned vk_code)
{
    // Virtual-key codes as Windows defines them (VK_F1 = 0x70 ... VK_F24 = 0x87).
    if (vk_code >= 0x70 && vk_code <= 0x87)
        return "f" + std::to_string(vk_code - 0x70 + 1);
    // Letter codes equal the upper-case ASCII letters; the offset moves them to lower case, so
    // 0x43 ('C') gives "c".
    if (vk_code >= 'A' && vk_code <= 'Z')
        return std::string(1, static_cast<char>(vk_code - 'A' + 'a'));
    if (vk_code >= '0' && vk_code <= '9')
        return std::string(1, static_cast<char>(vk_code));
    // The number pad keeps its own prefix: 0x65 gives "num 5", while the digit row's 0x35 gives
    // "5".
    if (vk_code >= 0x60 && vk_code <= 0x69)
        return "num " + std::to_string(vk_code - 0x60);
    switch (vk_code) {
    case 0x08:
        return "backspace";
    case 0x09:
        return "tab";
    case 0x0D:
        return "enter";
    case 0x10:
        return "shift";
    case 0x11:
        return "ctrl";
    case 0x12:
        return "alt";
    case 0x13:
        return "pause";
    case 0x14:
        return "caps lock";
    case 0x1B:
        return "esc";
    case 0x20:
        return "space";
    case 0x21:
        return "page up";
    case 0x22:
        return "page down";
    case 0x23:
        return "end";
    case 0x24:
        return "home";
    case 0x25:
        return "left";
    case 0x26:
        return "up";
    case 0x27:
        return "right";
    case 0x28:
        return "down";
    case 0x2C:
        return "print screen";
    case 0x2D:
        return "insert";
    case 0x2E:
        return "delete";
    case 0x5B:
        return "left windows";
    case 0x5C:
        return "right windows";
    case 0x5D:
        return "menu";
    case 0x6A:
        return "*";
    case 0x6B:
        return "+";
    case 0x6D:
        return "-";
    case 0x6E:
        return "decimal";
    case 0x6F:
        return "/";
    case 0x90:
        return "num lock";
    case 0x91:
        return "scroll lock";
    // The left-hand codes share the name of the side-neutral ones (0x10 and 0xA0 both give
    // "shift"); only the right-hand keys are told apart.
    case 0xA0:
        return "shift";
    case 0xA1:
        return "right shift";
    case 0xA2:
        return "ctrl";
    case 0xA3:
        return "right ctrl";
    case 0xA4:
        return "alt";
    case 0xA5:
        return "right alt";
    default:
        return {};
    }
}

} // namespace corvane
