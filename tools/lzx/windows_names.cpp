/*
 * windows_names.cpp - mapping Amiga names onto Windows file names
 */
#include "windows_names.h"

#include <cctype>

namespace lzx_tool {
namespace {

bool refused_by_windows(unsigned char c)
{
    return c < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
           c == '<' || c == '>' || c == '|';
}

bool same_letters(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); i++)
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i])
            return false;
    return true;
}

// A COM or LPT port's number: 1-9, or the superscript digits Windows
// also takes (ISO-8859-1 0xB9, 0xB2, 0xB3 for 1, 2, 3).
bool port_digit(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM1-COM9 and LPT1-LPT9
// name devices whatever follows the first dot ("nul.txt" is NUL too),
// whatever the case, and with spaces before the dot ("CON .txt"), which
// Windows drops.
bool device_name(std::string_view component)
{
    std::string_view stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"})
        if (same_letters(stem, device))
            return true;
    if (stem.size() == 4 && port_digit(stem[3]))
        return same_letters(stem.substr(0, 3), "COM") || same_letters(stem.substr(0, 3), "LPT");
    return false;
}

} // namespace

std::string windows_component(std::string_view component)
{
    std::string name(component);
    for (char &c : name)
        if (refused_by_windows(static_cast<unsigned char>(c)))
            c = '_';
    // Windows drops trailing dots and spaces, so "a." and "a" would be
    // one file; every one of them is kept as '_'.
    for (size_t i = name.size(); i > 0 && (name[i - 1] == '.' || name[i - 1] == ' '); i--)
        name[i - 1] = '_';
    if (device_name(name))
        name.insert(0, 1, '_');
    return name;
}

std::string windows_refusal(std::string_view name)
{
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return "refused: the name starts with a drive";
    if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') &&
        (name[1] == '\\' || name[1] == '/'))
        return "refused: the name is a network or device path";
    return "";
}

std::u16string latin1_to_utf16(std::string_view text)
{
    std::u16string wide;
    wide.reserve(text.size());
    for (char c : text)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace lzx_tool
