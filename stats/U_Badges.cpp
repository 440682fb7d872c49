#include "stats/U_Badges.h"

#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_Text.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

struct BadgeDef {
    const char* Id;
    const char* ImageRes;
    bool Reobtain;
};

constexpr BadgeDef kBadges[BADGE_COUNT] = {
    {"FirstPage", "Badge_FirstPage", false}, {"50Pages", "Badge_50Pages", false},
    {"100Pages", "Badge_100Pages", false},   {"200Pages", "Badge_200Pages", false},
    {"500Pages", "Badge_500Pages", false},   {"Duplex", "Badge_Duplex", false},
    {"PaperPlane", "Badge_PaperPlane", false}, {"Xmas", "Badge_Xmas", true},
    {"NewYear", "Badge_NewYear", true},      {"Saving10", "Badge_Money", false},
    {"Saving25", "Badge_Money", false},      {"Saving50", "Badge_Money", false},
};

QString BadgesKey()
{
    return QString::fromLatin1(TWPRINTER_KEY) + QLatin1Char('\\') + QLatin1String(BADGES_KEY);
}

// Replaces the first placeholder (either letter case) by AValue.
QString ReplaceFirst(QString AText, const QString& APlaceholder, const QString& AValue)
{
    const int at = AText.indexOf(APlaceholder, 0, Qt::CaseInsensitive);
    if (at >= 0)
        AText.replace(at, APlaceholder.size(), AValue);
    return AText;
}

} // namespace

// The pictures live in a static library: their resource is registered on first use.
static void InitBadgeResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(badges);
        return true;
    }();
    (void)done;
}

QString BadgeId(EBadge Badge) { return QString::fromLatin1(kBadges[Badge].Id); }
bool BadgeReobtain(EBadge Badge) { return kBadges[Badge].Reobtain; }

QString BadgePageAddress()
{
    const QString host = RegReadString(reg::HKEY_CURRENT_USER, QString::fromLatin1(TWPRINTER_KEY),
                                       QStringLiteral("WebsiteHost"),
                                       QStringLiteral("www.tallowick.example"));
    return QStringLiteral("https://") + host + QStringLiteral("/windows-software/tallowick-printer/");
}

void SetupBadges(TBadgeTable& Badges, bool AXmas, const QString& ACurrency,
                 const QString& APageAddress)
{
    const QString product = QStringLiteral("Tallowick Printer");
    const auto set = [&](EBadge b, const QString& title, const QString& desc, const QString& share) {
        TBadgeInfo& r = Badges[b];
        r.Id = BadgeId(b);
        r.Title = title;
        r.Desc = desc;
        r.ImageRes = QString::fromLatin1(kBadges[b].ImageRes);
        r.ShareText = share;
        r.Reobtain = kBadges[b].Reobtain;
    };

    set(BADGE_FIRST_PAGE, _("First Page"), _("You saved your first sheet of paper"),
        FormatText(_("I saved my first sheet of paper with %s"), {APageAddress}));
    const struct {
        EBadge Badge;
        int Pages;
    } pages[] = {{BADGE_50_PAGES, 50}, {BADGE_100_PAGES, 100}, {BADGE_200_PAGES, 200},
                 {BADGE_500_PAGES, 500}};
    for (const auto& p : pages) {
        const QString n = QString::number(p.Pages);
        // A translation may put the address before the number: each placeholder is filled by
        // what it stands for, not by its position.
        const QString share = ReplaceFirst(
            ReplaceFirst(_("I saved %d sheets of paper with %s"), QStringLiteral("%d"), n),
            QStringLiteral("%s"), APageAddress);
        set(p.Badge, FormatText(_("%d Pages"), {n}),
            FormatText(_("You saved %d sheets of paper"), {n}), share);
    }
    set(BADGE_DUPLEX, _("Duplex"), _("You used the duplex function"),
        FormatText(_("I used the duplex function with %s"), {APageAddress}));
    set(BADGE_CLOUD, _("Paper Plane"), _("You sent your first document to the cloud"),
        FormatText(_("I sent my first document to the cloud with %s"), {APageAddress}));
    if (AXmas) {
        set(BADGE_XMAS, _("Merry Xmas"), _("You printed on December 24 or 25"), QString());
    } else {
        TBadgeInfo& x = Badges[BADGE_XMAS];
        const bool obtained = x.Obtained;
        const QDateTime when = x.When;
        x = TBadgeInfo();
        x.Obtained = obtained;
        x.When = when;
    }
    set(BADGE_NEWYEAR, _("Happy New Year"), _("You printed on January 1"), QString());
    const struct {
        EBadge Badge;
        const char* Amount;
        QString Title;
    } savers[] = {{BADGE_SAVER_10, "10", _("Saved a little")},
                  {BADGE_SAVER_25, "25", _("Saved some more")},
                  {BADGE_SAVER_50, "50", _("Saved a lot")}};
    for (const auto& s : savers) {
        const QString amount = QString::fromLatin1(s.Amount) + ACurrency;
        set(s.Badge, s.Title, FormatText(_("You saved %s with %s"), {amount, product}),
            FormatText(_("I just saved %s with %s"), {amount, APageAddress}));
    }
}

QImage BadgePicture(const QString& ImageRes, int ASize)
{
    InitBadgeResources();
    QFile f(QStringLiteral(":/rcdata/") + ImageRes);
    if (ImageRes.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        WriteDebugLog(QStringLiteral("LoadImageFromResource: resource %1 not found").arg(ImageRes));
        return {};
    }
    QSvgRenderer svg(f.readAll());
    if (!svg.isValid()) {
        WriteDebugLog(QStringLiteral("LoadImageFromResource: resource %1 is no image").arg(ImageRes));
        return {};
    }
    QImage img(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    return img;
}

TBadgeAwards::TBadgeAwards(std::function<QDateTime()> Clock) : fClock(std::move(Clock))
{
    for (int i = 0; i < BADGE_COUNT; ++i) {
        Badges[i].Id = BadgeId(EBadge(i));
        Badges[i].Reobtain = BadgeReobtain(EBadge(i));
    }
}

void TBadgeAwards::SetupBadges(bool AXmas, const QString& ACurrency)
{
    ::SetupBadges(Badges, AXmas, ACurrency);
}

void TBadgeAwards::LoadBadges()
{
    for (TBadgeInfo& b : Badges) {
        if (b.Id.isEmpty()) {
            // A badge that does not exist has no value: the empty name would read the key's
            // default value instead.
            b.Obtained = false;
            b.When = QDateTime();
            continue;
        }
        const QDateTime when = RegReadDateTime(reg::HKEY_CURRENT_USER, BadgesKey(), b.Id,
                                               DoubleToDateTime(0.0));
        const bool obtained = when.isValid() && DateTimeToDouble(when) != 0.0;
        b.Obtained = obtained;
        b.When = obtained ? when : QDateTime();
    }
}

bool TBadgeAwards::AwardBadge(EBadge Badge)
{
    TBadgeInfo& b = Badges[Badge];
    if (b.Id.isEmpty())
        return false;
    if (b.Obtained && !b.Reobtain)
        return false;
    // A failed write is logged by the registry routine; the award still counts for this run.
    RegWriteDateTime(reg::HKEY_CURRENT_USER, BadgesKey(), b.Id, Now());
    b.Obtained = true;
    b.When = Now();
    if (OnAwarded)
        OnAwarded(Badge);
    return true;
}
