#include "stats/U_Badges.h"

#include "foundation/U_TWFolders.h"

namespace {

struct BadgeDef {
    const char* Id;
    bool Reobtain;
};

constexpr BadgeDef kBadges[BADGE_COUNT] = {
    {"FirstPage", false}, {"50Pages", false},  {"100Pages", false}, {"200Pages", false},
    {"500Pages", false},  {"Duplex", false},   {"PaperPlane", false}, {"Xmas", true},
    {"NewYear", true},    {"Saving10", false}, {"Saving25", false}, {"Saving50", false},
};

QString BadgesKey()
{
    return QString::fromLatin1(TWPRINTER_KEY) + QLatin1Char('\\') + QLatin1String(BADGES_KEY);
}

} // namespace

QString BadgeId(EBadge Badge) { return QString::fromLatin1(kBadges[Badge].Id); }
bool BadgeReobtain(EBadge Badge) { return kBadges[Badge].Reobtain; }

TBadgeAwards::TBadgeAwards(std::function<QDateTime()> Clock) : fClock(std::move(Clock)) {}

void TBadgeAwards::LoadBadges()
{
    for (int i = 0; i < BADGE_COUNT; ++i) {
        const QDateTime when = RegReadDateTime(reg::HKEY_CURRENT_USER, BadgesKey(),
                                               BadgeId(EBadge(i)), DoubleToDateTime(0.0));
        const bool obtained = when.isValid() && DateTimeToDouble(when) != 0.0;
        fStates[i].Obtained = obtained;
        fStates[i].When = obtained ? when : QDateTime();
    }
}

bool TBadgeAwards::AwardBadge(EBadge Badge)
{
    TBadgeState& st = fStates[Badge];
    if (st.Obtained && !BadgeReobtain(Badge))
        return false;
    // A failed write is logged by the registry routine; the award still counts for this run.
    RegWriteDateTime(reg::HKEY_CURRENT_USER, BadgesKey(), BadgeId(Badge), Now());
    st.Obtained = true;
    st.When = Now();
    if (OnAwarded)
        OnAwarded(Badge);
    return true;
}
