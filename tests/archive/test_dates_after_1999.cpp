// Dates read as the packers wrote them: the six year bits after 1999 read
// as 2028 and later, years that do not come back as written, clamping that
// breaks a date's other fields, and stored values that name no date taken
// for one. Also the real archives of 2000 to 2005, listed in the future.
#include "archive_test.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "lzx_format.h"

namespace lzx_test {
namespace {

// Day, month, the six stored year bits, hour, minute, second, packed.
uint32_t stored_date(unsigned year_field, unsigned month, unsigned day, unsigned hour = 12,
                     unsigned minute = 0, unsigned second = 0)
{
    return day << 27 | (month - 1) << 23 | year_field << 17 | hour << 12 | minute << 6 | second;
}

using dates_test = archive_test;

// Every value of the year field, through the catalogue: the calendar
// year by the rule, while lzx_entry_info.year stays 1970 plus the field.
TEST_F(dates_test, EveryStoredYearReadsAsTheYearItWasWritten)
{
    const struct {
        unsigned first_field, last_field, first_year;
    } rule[] = {
        {0, 7, 2006},   // the original packer after 2005
        {8, 57, 1978},  // year - 1970
        {58, 63, 2000}, // the original packer, 2000 to 2005
    };
    std::vector<member> members;
    for (unsigned field = 0; field < 64; field++) {
        member m = stored("y" + std::to_string(field), "");
        m.date = stored_date(field, 3, 4, 5, 6, 7);
        members.push_back(m);
    }
    memory_stream stream(build_archive(members).data);
    open_archive archive = open_or_fail(stream);
    ASSERT_TRUE(archive);
    for (unsigned field = 0; field < 64; field++) {
        const auto *range = std::find_if(std::begin(rule), std::end(rule), [field](const auto &r) {
            return field >= r.first_field && field <= r.last_field;
        });
        ASSERT_NE(range, std::end(rule)) << "the rule leaves out the field " << field;
        lzx_entry_info info{};
        ASSERT_EQ(lzx_extract(archive.get(), members[field].name.c_str(), nullptr, nullptr, &info),
                  LZX_OK);
        const lzx_date d = lzx_split_date(info.entry->date);
        EXPECT_EQ(d.year, range->first_year + field - range->first_field) << field;
        EXPECT_EQ(d.year_field, field);
        EXPECT_EQ(info.year, 1970 + field);
        EXPECT_EQ(d.month, 3);
        EXPECT_EQ(info.month, 3);
        EXPECT_EQ(d.day, 4);
        EXPECT_EQ(d.hour, 5);
        EXPECT_EQ(d.minute, 6);
        EXPECT_EQ(d.second, 7);
        EXPECT_EQ(d.is_date, 1);
    }
}

// 1978 to 2027 come back as written, to the second; a date outside is
// stored as the nearest second inside, and a field outside its range as
// its nearest value, each said by the result.
TEST_F(dates_test, WrittenDatesReadBackAndOthersClampToTheNearestSecond)
{
    for (uint16_t year = LZX_DATE_FIRST_YEAR; year <= LZX_DATE_LAST_YEAR; year++) {
        const bool leap = year % 4 == 0; // no century year in range but 2000
        for (const lzx_date &in : {lzx_date{year, 0, 1, 1, 0, 0, 0, 0},
                                   lzx_date{year, 0, 2, uint8_t(leap ? 29 : 28), 13, 14, 15, 0},
                                   lzx_date{year, 0, 12, 31, 23, 59, 59, 0}}) {
            uint32_t packed = 0;
            EXPECT_EQ(lzx_pack_date(&in, &packed), 1) << year;
            const lzx_date out = lzx_split_date(packed);
            EXPECT_EQ(out.year, in.year);
            EXPECT_EQ(out.year_field, year - 1970);
            EXPECT_EQ(out.month, in.month) << year;
            EXPECT_EQ(out.day, in.day) << year;
            EXPECT_EQ(out.hour, in.hour);
            EXPECT_EQ(out.minute, in.minute);
            EXPECT_EQ(out.second, in.second);
            EXPECT_EQ(out.is_date, 1) << year;
        }
    }

    const struct {
        const char *what;
        lzx_date in;
        lzx_date stored; // year, month, day, hour, minute, second
    } clamped[] = {
        {"a second before 1978", {1977, 0, 12, 31, 23, 59, 59, 0}, {1978, 0, 1, 1, 0, 0, 0, 0}},
        {"long before", {0, 0, 6, 15, 12, 30, 0, 0}, {1978, 0, 1, 1, 0, 0, 0, 0}},
        {"a second after 2027", {2028, 0, 1, 1, 0, 0, 0, 0}, {2027, 0, 12, 31, 23, 59, 59, 0}},
        {"2034, whose bits once read back", {2034, 0, 3, 4, 5, 6, 7, 0},
         {2027, 0, 12, 31, 23, 59, 59, 0}},
        {"the largest year", {65535, 0, 6, 15, 12, 30, 0, 0}, {2027, 0, 12, 31, 23, 59, 59, 0}},
        {"month 0", {1990, 0, 0, 5, 1, 2, 3, 0}, {1990, 0, 1, 5, 1, 2, 3, 0}},
        {"month 13", {1990, 0, 13, 5, 1, 2, 3, 0}, {1990, 0, 12, 5, 1, 2, 3, 0}},
        {"day 0", {1990, 0, 5, 0, 1, 2, 3, 0}, {1990, 0, 5, 1, 1, 2, 3, 0}},
        {"day 32", {1990, 0, 5, 32, 1, 2, 3, 0}, {1990, 0, 5, 31, 1, 2, 3, 0}},
        {"hour 24", {1990, 0, 5, 5, 24, 2, 3, 0}, {1990, 0, 5, 5, 23, 2, 3, 0}},
        {"minute 60", {1990, 0, 5, 5, 1, 60, 3, 0}, {1990, 0, 5, 5, 1, 59, 3, 0}},
        {"a leap second", {1990, 0, 12, 31, 23, 59, 60, 0}, {1990, 0, 12, 31, 23, 59, 59, 0}},
    };
    for (const auto &c : clamped) {
        uint32_t packed = 0;
        EXPECT_EQ(lzx_pack_date(&c.in, &packed), 0) << c.what;
        const lzx_date out = lzx_split_date(packed);
        EXPECT_EQ(out.year, c.stored.year) << c.what;
        EXPECT_EQ(out.month, c.stored.month) << c.what;
        EXPECT_EQ(out.day, c.stored.day) << c.what;
        EXPECT_EQ(out.hour, c.stored.hour) << c.what;
        EXPECT_EQ(out.minute, c.stored.minute) << c.what;
        EXPECT_EQ(out.second, c.stored.second) << c.what;
        EXPECT_EQ(lzx_make_date(c.in.year, c.in.month, c.in.day, c.in.hour, c.in.minute,
                                c.in.second),
                  packed)
            << c.what;
    }
}

// What the bits hold that names no second is kept as stored and said to
// be no date; February 29 is a date in the leap years of every reading.
TEST_F(dates_test, StoredValuesThatNameNoDateAreMarked)
{
    const struct {
        const char *what;
        uint32_t packed;
        uint8_t is_date;
    } cases[] = {
        {"month 13", stored_date(20, 13, 1), 0},
        {"month 16", stored_date(20, 16, 1), 0},
        {"day 0", stored_date(20, 1, 0), 0},
        {"February 31", stored_date(31, 2, 31), 0},
        {"February 29, 2001", stored_date(31, 2, 29), 0},
        {"February 29, 2001 (original packer)", stored_date(59, 2, 29), 0},
        {"February 29, 2000 (original packer)", stored_date(58, 2, 29), 1},
        {"February 29, 2004 (original packer)", stored_date(62, 2, 29), 1},
        {"February 29, 2008 (original packer)", stored_date(2, 2, 29), 1},
        {"April 31", stored_date(20, 4, 31), 0},
        {"hour 24", stored_date(20, 4, 30, 24), 0},
        {"minute 60", stored_date(20, 4, 30, 23, 60), 0},
        {"second 60", stored_date(20, 4, 30, 23, 59, 60), 0},
        {"the last second of a year", stored_date(20, 12, 31, 23, 59, 59), 1},
        {"every bit set", 0xFFFFFFFFu, 0},
    };
    for (const auto &c : cases) {
        const lzx_date d = lzx_split_date(c.packed);
        EXPECT_EQ(d.is_date, c.is_date) << c.what;
        EXPECT_EQ(d.month, ((c.packed >> 23) & 15) + 1) << c.what << ": not as stored";
        EXPECT_EQ(d.day, c.packed >> 27) << c.what << ": not as stored";
    }
}

// The SoundFX releases of 2000 to 2005, from packers of both kinds: every
// member dated in its release's years, none after today.
TEST_F(dates_test, RealArchivesFrom2000To2005ListInTheirYears)
{
    const struct {
        const char *file;
        std::set<unsigned> years;
    } releases[] = {
        {"soundfx.boot.lzx", {2001}},           {"bugs.ClaudeLavigne.lzx", {2001}},
        {"sfx-trans-svenska.lzx", {2000}},      {"sfx-trans-netherlands.lzx", {2001, 2002}},
        {"sfx-trans-espanol2.lzx", {2003}},     {"sfx-trans-magyar.lzx", {2004}},
        {"nederlands.lzx", {2002}},             {"sfx-trans-magyar.02.lzx", {2005}},
    };
    const std::time_t now = std::time(nullptr);
    const unsigned this_year = static_cast<unsigned>(std::localtime(&now)->tm_year + 1900);
    for (const auto &release : releases) {
        std::ifstream file(std::string(LZX_SAMPLES_DIR) + "/soundfx/" + release.file,
                           std::ios::binary);
        if (!file)
            GTEST_SKIP() << "sample archives not present";
        memory_stream stream{
            bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>())};
        open_archive archive = open_or_fail(stream);
        ASSERT_TRUE(archive) << release.file;
        std::set<unsigned> years;
        for (const lzx_entry *e : entries_of(archive.get())) {
            const lzx_date d = lzx_split_date(e->date);
            EXPECT_EQ(d.is_date, 1) << release.file << ": " << e->name;
            EXPECT_LE(d.year, this_year) << release.file << ": " << e->name;
            years.insert(d.year);
        }
        EXPECT_EQ(years, release.years) << release.file;
    }
}

} // namespace
} // namespace lzx_test
