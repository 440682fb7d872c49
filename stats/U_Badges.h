#pragma once
// The badge table and its records: which badge was awarded when, stored as one date-time value
// per badge under the product key's "Badges" subkey (value name = the badge's identifier).
//
// Threads: main thread.

#include "foundation/U_Clock.h"

#include <QDateTime>
#include <QImage>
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

/// One badge: its texts (in the current language), its picture and its award state.
struct TBadgeInfo {
    QString Id;        // registry value name and usage-event label; empty: the badge does not exist
    QString Title;
    QString Desc;      // also the gallery's tooltip
    QString ImageRes;  // picture resource (":/badges/<ImageRes>")
    QString ShareText; // empty: the badge cannot be shared
    bool Obtained = false;
    QDateTime When;    // last award; invalid when never
    bool Reobtain = false;
};

using TBadgeTable = std::array<TBadgeInfo, BADGE_COUNT>;

/// The product page the share texts point to: https://<WebsiteHost>/windows-software/tallowick-printer/
/// (WebsiteHost is a setting under the product key).
QString BadgePageAddress();

/// Fills the texts, pictures, share texts and recurrence of every record in the current language;
/// the award state is left as it is. ACurrency is "$" or "€" (amounts read 10$, 25€). Without
/// the Christmas badge (AXmas false) its record stays empty: it is never awarded nor shown.
void SetupBadges(TBadgeTable& Badges, bool AXmas, const QString& ACurrency,
                 const QString& APageAddress = BadgePageAddress());

/// The picture of a badge, drawn for the size asked (a null image for an unknown resource,
/// logged).
QImage BadgePicture(const QString& ImageRes, int ASize);

/// The badge records, loaded from and recorded to the registry.
class TBadgeAwards {
public:
    /// Clock empty = the system's local time. Every record starts with its identifier.
    explicit TBadgeAwards(std::function<QDateTime()> Clock = {});

    /// The table (the main window's Badges).
    TBadgeTable Badges;

    /// SetupBadges over the table.
    void SetupBadges(bool AXmas, const QString& ACurrency);

    /// Reads every badge's date; a badge with no (or a zero) date is not obtained.
    void LoadBadges();

    /// Awards a badge: nothing when it does not exist, or is obtained and does not recur;
    /// otherwise records now under Badges\<Id>, marks it obtained and calls OnAwarded. True when
    /// it was awarded.
    bool AwardBadge(EBadge Badge);

    const TBadgeInfo& State(EBadge Badge) const { return Badges[Badge]; }

    /// Called after each award (the badge dialog's notification). May be empty.
    std::function<void(EBadge)> OnAwarded;

private:
    QDateTime Now() const { return fClock ? fClock() : tw::Now(); }
    std::function<QDateTime()> fClock;
};
