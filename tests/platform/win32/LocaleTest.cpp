// Locale services against the reference tables, plus the buffer rules,
// picture edge cases and the choice of the process locale.
#include "platform/platform.h"

#include "tests/platform/com/RefTable.h"

#include <gtest/gtest.h>

namespace {

const std::map<std::string, LCTYPE> kTypes = {
    {"LOCALE_STHOUSAND", LOCALE_STHOUSAND},
    {"LOCALE_SDECIMAL", LOCALE_SDECIMAL},
    {"LOCALE_IDIGITS", LOCALE_IDIGITS},
    {"LOCALE_INEGNUMBER", LOCALE_INEGNUMBER},
    {"LOCALE_SLIST", LOCALE_SLIST},
    {"LOCALE_SMONDECIMALSEP", LOCALE_SMONDECIMALSEP},
    {"LOCALE_ICURRENCY", LOCALE_ICURRENCY},
    {"LOCALE_SSHORTDATE", LOCALE_SSHORTDATE},
    {"LOCALE_SYEARMONTH", LOCALE_SYEARMONTH},
    {"LOCALE_IDATE", LOCALE_IDATE},
    {"LOCALE_SSHORTTIME", LOCALE_SSHORTTIME},
    {"LOCALE_ITIME", LOCALE_ITIME},
    {"LOCALE_S1159", LOCALE_S1159},
    {"LOCALE_S2359", LOCALE_S2359},
    {"LOCALE_SABBREVDAYNAME1", LOCALE_SABBREVDAYNAME1},
    {"LOCALE_SABBREVMONTHNAME3", LOCALE_SABBREVMONTHNAME1 + 2},
    {"LOCALE_SENGLANGUAGE", LOCALE_SENGLANGUAGE},
    {"LOCALE_IDEFAULTANSICODEPAGE", LOCALE_IDEFAULTANSICODEPAGE},
};

const std::map<std::string, DWORD> kFlags = {
    {"0", 0},
    {"DATE_SHORTDATE", DATE_SHORTDATE},
    {"DATE_LONGDATE", DATE_LONGDATE},
    {"TIME_NOMINUTESORSECONDS", TIME_NOMINUTESORSECONDS},
    {"TIME_NOSECONDS", TIME_NOSECONDS},
    {"TIME_NOTIMEMARKER", TIME_NOTIMEMARKER},
    {"TIME_FORCE24HOURFORMAT", TIME_FORCE24HOURFORMAT},
};

// "2024-03-05 14:07:09.123 dow=2"
SYSTEMTIME ParseTime(const std::string& cell) {
    SYSTEMTIME st{};
    int y, mo, d, h, mi, s, ms, dow;
    EXPECT_EQ(std::sscanf(cell.c_str(), "%d-%d-%d %d:%d:%d.%d dow=%d", &y, &mo, &d, &h, &mi, &s, &ms, &dow), 8);
    st.wYear = WORD(y), st.wMonth = WORD(mo), st.wDay = WORD(d), st.wHour = WORD(h);
    st.wMinute = WORD(mi), st.wSecond = WORD(s), st.wMilliseconds = WORD(ms), st.wDayOfWeek = WORD(dow);
    return st;
}

TEST(GetLocaleInfoW, FollowsReferenceTable) {
    for (const auto& row : reftable::Load("f2_getlocaleinfo.tsv")) {
        SCOPED_TRACE(row.at("id") + " " + row.at("lctype"));
        char16_t buf[128];
        const LCID lcid = reftable::HexOrInt(row.at("lcid"));
        const LCTYPE type = kTypes.at(row.at("lctype"));
        const int ret = GetLocaleInfoW(lcid, type, buf, 128);
        ASSERT_EQ(ret, std::stoi(row.at("ret")));
        EXPECT_EQ(plat::ToUtf8(buf), plat::ToUtf8(reftable::JsonString(row.at("value"))));
        EXPECT_EQ(GetLocaleInfoW(lcid, type, nullptr, 0), ret);
    }
}

TEST(GetLocaleInfoW, BufferAndArgumentErrors) {
    char16_t buf[4];
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_SSHORTDATE, buf, 4), 0);  // needs 9
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, buf, 4), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
    EXPECT_EQ(GetLocaleInfoW(0x0413, LOCALE_SDECIMAL, buf, 4), 0);  // no tables for nl-NL
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    DWORD number = 0;
    EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_IDATE | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number), 2), 2);
    EXPECT_EQ(number, 1u);
}

TEST(DateTimeFormat, FollowsReferenceTable) {
    for (const auto& row : reftable::Load("f1_getdate_gettimeformat.tsv")) {
        SCOPED_TRACE(row.at("id") + " " + row.at("picture"));
        const SYSTEMTIME st = ParseTime(row.at("systemtime"));
        const std::u16string picture = row.at("picture") == "NULL" ? u"" : reftable::JsonString(row.at("picture"));
        const char16_t* pic = row.at("picture") == "NULL" ? nullptr : picture.c_str();
        const LCID lcid = reftable::HexOrInt(row.at("lcid"));
        const DWORD flags = kFlags.at(row.at("flags"));
        const bool date = row.at("func") == "GetDateFormatW";
        char16_t buf[128] = {};
        SetLastError(0);
        const int ret =
            date ? GetDateFormatW(lcid, flags, &st, pic, buf, 128) : GetTimeFormatW(lcid, flags, &st, pic, buf, 128);
        ASSERT_EQ(ret, std::stoi(row.at("ret")));
        if (ret == 0) {
            EXPECT_EQ(GetLastError(), std::stoul(row.at("error")));
            continue;
        }
        EXPECT_EQ(plat::ToUtf8(buf), plat::ToUtf8(reftable::JsonString(row.at("output"))));
        EXPECT_EQ(date ? GetDateFormatW(lcid, flags, &st, pic, nullptr, 0)
                       : GetTimeFormatW(lcid, flags, &st, pic, nullptr, 0),
                  ret);
    }
}

TEST(DateTimeFormat, RejectsInvalidTimesAndShortBuffers) {
    SYSTEMTIME st{2024, 2, 0, 30, 10, 0, 0, 0};  // 30 February
    char16_t buf[32];
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &st, nullptr, buf, 32), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    st.wDay = 29;
    st.wHour = 24;
    EXPECT_EQ(GetTimeFormatW(0x0409, 0, &st, nullptr, buf, 32), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    st.wHour = 9;
    EXPECT_EQ(GetDateFormatW(0x0409, 0, &st, nullptr, buf, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Quotes: '' inside a literal is one quote; time letters are literal in dates.
    EXPECT_EQ(plat::FormatDate(0x0409, 0, st, u"'o''clock' hh yyyy"), u"o'clock hh 2024");
    EXPECT_EQ(plat::FormatTime(0x0409, TIME_FORCE24HOURFORMAT, st, u"hh:mm tt"), u"09:00");
}

TEST(ProcessLocale, DefaultsResolveToTheForcedLocale) {
    plat::SetProcessLocale(0x0407);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    EXPECT_EQ(plat::LocaleString(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), u",");
    EXPECT_EQ(plat::LocaleString(LOCALE_SYSTEM_DEFAULT, LOCALE_STHOUSAND), u".");
    plat::SetProcessLocale(0);
    struct Case {
        const char* name;
        LCID lcid;
    };
    for (const Case& c :
         {Case{"0x0407", 0x0407}, Case{"1031", 0x0407}, Case{"de-DE", 0x0407}, Case{"de_DE.UTF-8", 0x0407},
          Case{"it_IT", 0x0410}, Case{"fr", 0x040C}, Case{"C", 0x0409}, Case{"xx_YY", 0}, Case{"0xZZ", 0}}) {
        EXPECT_EQ(plat::LcidFromName(c.name), c.lcid) << c.name;
    }
    EXPECT_EQ(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT), 0x0407u);
}

TEST(CompareStringW, LinguisticOrder) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    };
    for (const Case& c : {Case{u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL}, Case{u"abc", u"ABC", 0, CSTR_LESS_THAN},
                          Case{u"\u00e4b", u"ac", NORM_IGNORECASE, CSTR_LESS_THAN},
                          Case{u"co-op", u"coop", 0, CSTR_GREATER_THAN}, Case{u"co-op", u"cop", 0, CSTR_LESS_THAN},
                          Case{u"9", u"a", 0, CSTR_LESS_THAN}, Case{u" ", u"0", 0, CSTR_LESS_THAN}}) {
        EXPECT_EQ(CompareStringW(0x0409, c.flags, c.a, -1, c.b, -1), c.expected)
            << plat::ToUtf8(c.a) << " vs " << plat::ToUtf8(c.b);
    }
}

}  // namespace
