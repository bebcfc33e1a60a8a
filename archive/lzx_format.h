/*
 * lzx_format.h - the facts of the LZX format that every part names
 *
 * The reading calls of lzx.h hand out the entry header's fields as they
 * stand. What those fields mean is kept here, once, for the writer, the
 * command-line tool, salvage and the benches: the protection bits and
 * their letters, the limits of a name and a comment, the host-system
 * bytes, and the date.
 *
 * The date. The entry header packs it into 32 bits, from the top: day (5
 * bits), month - 1 (4), year (6), hour (5), minute (6), second (6), in the
 * local time of the machine that packed it. Six bits cannot hold every
 * year, and packers wrote the years after 1999 in three ways: the
 * original packer as the year minus 1942 modulo 64 (2000 to 2005 are 58
 * to 63, 2006 to 2013 are 0 to 7), packers patched for 2000 as the year
 * minus 1970 (2000 is 30), and one later patch like the original up to
 * 2005 and as the year minus 1976 after. Nothing in an archive says which
 * packer wrote it. The reading that gets every real archive right, since
 * none is dated in the future:
 *
 *   stored  8 to 57   1970 + stored   1978 to 2027
 *   stored 58 to 63   1942 + stored   2000 to 2005
 *   stored  0 to  7   2006 + stored   2006 to 2013
 *
 * Years 1978 to 2027 are written as the year minus 1970, which that
 * reading gives back; a date outside them is written as the nearest
 * second inside. lzx_entry_info.year is the stored field plus 1970, not
 * this reading.
 *
 * C-compatible, like lzx.h.
 */
#ifndef LZX_FORMAT_H
#define LZX_FORMAT_H

#include <stdint.h>

#include "lzx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Amiga protection bits the attributes byte holds. */
#define LZX_ATTRIBUTE_READ 0x01
#define LZX_ATTRIBUTE_WRITE 0x02
#define LZX_ATTRIBUTE_DELETE 0x04
#define LZX_ATTRIBUTE_EXECUTE 0x08
#define LZX_ATTRIBUTE_ARCHIVED 0x10
#define LZX_ATTRIBUTE_HIDDEN 0x20
#define LZX_ATTRIBUTE_SCRIPT 0x40
#define LZX_ATTRIBUTE_PURE 0x80

/* The bits as the Amiga shows them, "hsparwed": each letter where its bit
 * is set, '-' where it is clear, and a NUL. */
#define LZX_ATTRIBUTE_TEXT_SIZE 9
void lzx_attribute_text(uint8_t attributes, char text[LZX_ATTRIBUTE_TEXT_SIZE]);

/* The entry header gives a name's and a comment's length one byte each. */
#define LZX_MAX_NAME 255u
#define LZX_MAX_COMMENT 255u

/* The entry header's host-system byte; lzx_entry.host_system holds the
 * LZX_HOST_* code each maps to, and LZX_HOST_UNKNOWN for any other. */
#define LZX_HOST_BYTE_MSDOS 0
#define LZX_HOST_BYTE_WINDOWS 1
#define LZX_HOST_BYTE_OS2 2
#define LZX_HOST_BYTE_AMIGA 10
#define LZX_HOST_BYTE_UNIX 20

/* The years a date is written with as it stands. */
#define LZX_DATE_FIRST_YEAR 1978
#define LZX_DATE_LAST_YEAR 2027

/* A date's fields, the year both ways. */
typedef struct lzx_date {
    uint16_t year;    /* the calendar year, read by the rule above */
    uint8_t year_field; /* lzx_split_date: the six year bits as stored, 0 to 63
                         (lzx_entry_info.year is 1970 plus them). Not read by
                         lzx_pack_date. */
    uint8_t month;    /* 1 to 12; a stored date may hold 13 to 16 */
    uint8_t day;      /* 1 to 31; a stored date may hold 0 */
    uint8_t hour;     /* 0 to 23; a stored date may hold 24 to 31 */
    uint8_t minute;   /* 0 to 59; a stored date may hold 60 to 63 */
    uint8_t second;   /* 0 to 59; a stored date may hold 60 to 63 */
    uint8_t is_date;  /* lzx_split_date: 1 when the fields name a real
                         second (no month 13, no day 0, no February 31),
                         else 0. Not read by lzx_pack_date. */
} lzx_date;

/* The fields of a packed date as stored, the year read by the rule. */
lzx_date lzx_split_date(uint32_t packed);

/* Packs a date. Returns 1 when it is stored as given; 0 when it lay
 * outside 1978 to 2027 and the nearest second inside is stored instead,
 * or when a field outside its range (month 0 or 13, hour 24, second 60)
 * was brought to the nearest value inside it. */
int lzx_pack_date(const lzx_date *date, uint32_t *packed);

/* lzx_pack_date for fields given one by one, the packed value returned. */
uint32_t lzx_make_date(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                       uint32_t minute, uint32_t second);

#ifdef __cplusplus
}
#endif

#endif /* LZX_FORMAT_H */
