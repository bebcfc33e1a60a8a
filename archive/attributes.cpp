/*
 * attributes.cpp - the protection bits as the Amiga shows them
 */
#include "lzx_format.h"

extern "C" void lzx_attribute_text(uint8_t attributes, char text[LZX_ATTRIBUTE_TEXT_SIZE])
{
    /* The letters' order on the screen is not the bits' order in the byte. */
    static const struct {
        uint8_t bit;
        char letter;
    } shown_order[] = {
        {LZX_ATTRIBUTE_HIDDEN, 'h'},   {LZX_ATTRIBUTE_SCRIPT, 's'}, {LZX_ATTRIBUTE_PURE, 'p'},
        {LZX_ATTRIBUTE_ARCHIVED, 'a'}, {LZX_ATTRIBUTE_READ, 'r'},   {LZX_ATTRIBUTE_WRITE, 'w'},
        {LZX_ATTRIBUTE_EXECUTE, 'e'},  {LZX_ATTRIBUTE_DELETE, 'd'},
    };
    static_assert(sizeof shown_order / sizeof shown_order[0] + 1 == LZX_ATTRIBUTE_TEXT_SIZE,
                  "one letter per bit and a NUL");
    int at = 0;
    for (const auto &flag : shown_order)
        text[at++] = (attributes & flag.bit) != 0 ? flag.letter : '-';
    text[at] = '\0';
}
