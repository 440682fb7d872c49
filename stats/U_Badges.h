#pragma once
// The badge records: which badge was awarded when, stored as one date-time value per badge
// under the product key's "Badges" subkey (value name = the badge's identifier).
//
// Threads: main thread.

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

enum EBadge {
    BADGE_FIRST_PAGE,
    BADGE_50_PAGES,
    BADGE_100_PAGES,
    BADGE_200_PAGES,
    BADGE_500_PAGES,
    BADGE_DUPLEX,
    BADGE_CLOUD,
    BADGE_XMAS,
    BADGE_NEWYEAR,
    BADGE_SAVER_10,
    BADGE_SAVER_25,
    BADGE_SAVER_50,
};
inline constexpr int BADGE_COUNT = 12;

inline constexpr const char* BADGES_KEY = "Badges";

/// The identifier of a badge ("FirstPage", "50Pages", ...): registry value name and event label.
QString BadgeId(EBadge Badge);
/// Whether the badge is awarded again each time its rule holds (Christmas, New Year).
bool BadgeReobtain(EBadge Badge);

/// The award state of one badge.
struct TBadgeState {
    bool Obtained = false;
    QDateTime When; // last award; invalid when never
};

/// The award state of all badges, loaded from and recorded to the registry.
class TBadgeAwards {
public:
    /// Clock empty = the system's local time.
    explicit TBadgeAwards(std::function<QDateTime()> Clock = {});

    /// Reads every badge's date; a badge with no (or a zero) date is not obtained.
    void LoadBadges();

    /// Awards a badge: nothing when it is obtained and does not recur; otherwise records now
    /// under Badges\<Id>, marks it obtained and calls OnAwarded. True when it was awarded.
    bool AwardBadge(EBadge Badge);

    const TBadgeState& State(EBadge Badge) const { return fStates[Badge]; }

    /// Called after each award (the badge dialog's notification). May be empty.
    std::function<void(EBadge)> OnAwarded;

private:
    QDateTime Now() const { return fClock ? fClock() : QDateTime::currentDateTime(); }
    std::function<QDateTime()> fClock;
    std::array<TBadgeState, BADGE_COUNT> fStates;
};
