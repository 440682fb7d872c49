#include "spool/U_RegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

struct TRegEx::TCode {
    pcre2_code* Code = nullptr;
};

namespace {

PCRE2_SPTR16 units(const QString& S)
{
    return reinterpret_cast<PCRE2_SPTR16>(S.utf16());
}

struct MatchData {
    explicit MatchData(const pcre2_code* Code) : Data(pcre2_match_data_create_from_pattern(Code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(Data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* Data;
};

} // namespace

TRegEx::TRegEx(const QString& Pattern, bool IgnoreCase)
{
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    const uint32_t options = IgnoreCase ? PCRE2_CASELESS : 0;
    pcre2_code* code = pcre2_compile(units(Pattern), static_cast<PCRE2_SIZE>(Pattern.size()), options,
                                     &err, &errOffset, nullptr);
    if (code) {
        fCode = new TCode;
        fCode->Code = code;
    }
}

TRegEx::~TRegEx()
{
    if (fCode) {
        pcre2_code_free(fCode->Code);
        delete fCode;
    }
}

bool TRegEx::FullMatch(const QString& Subject) const
{
    if (!fCode)
        return false;
    MatchData md(fCode->Code);
    if (!md.Data)
        return false;
    const int rc = pcre2_match(fCode->Code, units(Subject), static_cast<PCRE2_SIZE>(Subject.size()), 0,
                               PCRE2_ANCHORED | PCRE2_ENDANCHORED, md.Data, nullptr);
    return rc > 0;
}

std::optional<TRegEx::TMatch> TRegEx::Match(const QString& Subject, qsizetype StartOffset) const
{
    if (!fCode || StartOffset < 0 || StartOffset > Subject.size())
        return std::nullopt;
    MatchData md(fCode->Code);
    if (!md.Data)
        return std::nullopt;
    const int rc = pcre2_match(fCode->Code, units(Subject), static_cast<PCRE2_SIZE>(Subject.size()),
                               static_cast<PCRE2_SIZE>(StartOffset), 0, md.Data, nullptr);
    if (rc <= 0)
        return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.Data);
    TMatch m;
    m.Start = static_cast<qsizetype>(ov[0]);
    m.End = static_cast<qsizetype>(ov[1]);
    if (rc >= 2 && ov[2] != PCRE2_UNSET)
        m.Group1 = Subject.mid(static_cast<qsizetype>(ov[2]), static_cast<qsizetype>(ov[3] - ov[2]));
    return m;
}
