#include "stats/F_Badges.h"

#include "foundation/U_CommonFuncs.h"
#include "foundation/U_Text.h"

#include "ui_F_Badges.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

TBadgeGridGeometry BadgeGridGeometry(int AClientWidth, int ABadgeCount)
{
    TBadgeGridGeometry g;
    g.Columns = std::max(1, (AClientWidth - 10) / BADGE_CELL_WIDTH);
    g.Rows = ABadgeCount > 0 ? (ABadgeCount + g.Columns - 1) / g.Columns : 0;
    g.Height = g.Rows > 0 ? g.Rows * BADGE_CELL_HEIGHT + 10 : 0;
    g.Width = g.Columns * BADGE_CELL_WIDTH + 10;
    return g;
}

TfrmBadges::TfrmBadges(QWidget* AParent, bool ATopMost)
    : QWidget(AParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
    , ui(new Ui::TfrmBadges)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    if (ATopMost)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ui->txtClose->installEventFilter(this);
    // The grid follows the scroll box's client width, which changes after the window's own
    // size (its layout, a scroll bar coming or going).
    ui->ScrollBox1->viewport()->installEventFilter(this);
    resize(671, 418);
    setMinimumSize(360, 200);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TfrmBadges::Timer1Timer);
    Timer1->start();
}

TfrmBadges::~TfrmBadges()
{
    RemoveBadgeTooltips();
    delete ui;
}

void TfrmBadges::Execute(const TBadgeTable& ABadges)
{
    setWindowTitle(_("Badges"));
    fBadgeCount = 0;
    RemoveBadgeTooltips();
    fObjs.clear();
    qDeleteAll(fTiles);
    fTiles.clear();

    const QLocale locale;
    for (const TBadgeInfo& b : ABadges) {
        if (b.Id.isEmpty() || !b.Obtained)
            continue;
        auto* tile = new QWidget(ui->GridLayout1);
        tile->setObjectName(QStringLiteral("LayoutBadge_") + b.Id);
        auto* lay = new QVBoxLayout(tile);
        lay->setContentsMargins(0, 10, 0, 10);
        lay->setSpacing(2);
        auto* icon = new QLabel(tile);
        icon->setObjectName(QStringLiteral("imIcon"));
        icon->setFixedSize(128, 128);
        icon->setAlignment(Qt::AlignCenter);
        const QImage pic = BadgePicture(b.ImageRes, 128);
        if (!pic.isNull())
            icon->setPixmap(QPixmap::fromImage(pic));
        // The description travels with the picture and becomes its tooltip.
        icon->setProperty("BindingName", b.Desc);
        auto* title = new QLabel(b.Title, tile);
        title->setObjectName(QStringLiteral("title"));
        title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
        title->setAlignment(Qt::AlignCenter);
        auto* date = new QLabel(locale.toString(b.When.date(), QLocale::ShortFormat), tile);
        date->setObjectName(QStringLiteral("date"));
        date->setStyleSheet(QStringLiteral("font-size: 12px;"));
        date->setAlignment(Qt::AlignCenter);
        lay->addWidget(icon, 0, Qt::AlignHCenter);
        lay->addWidget(title);
        lay->addWidget(date);
        lay->addStretch();
        tile->show();
        fTiles << tile;
        fObjs << icon;
        ++fBadgeCount;
    }

    ui->lbStatus->setText(_("You have not obtained any badges"));
    ui->txtClose->setText(_("Close"));
    ui->LayoutNoBadges->setVisible(fBadgeCount == 0);
    ui->LayoutNoBadges->raise();

    AddBadgeTooltips();
    ArrangeBadgeGrid();
    show();
}

void TfrmBadges::AddBadgeTooltips()
{
    for (const QPointer<QLabel>& image : fObjs)
        if (image)
            AddControlToolTip(this, image, image->property("BindingName").toString());
}

void TfrmBadges::RemoveBadgeTooltips()
{
    for (const QPointer<QLabel>& image : fObjs)
        if (image)
            RemoveControlToolTip(image);
}

void TfrmBadges::RefreshBadgeTooltips()
{
    RemoveBadgeTooltips();
    AddBadgeTooltips();
}

void TfrmBadges::ArrangeBadgeGrid()
{
    fGrid = BadgeGridGeometry(ui->ScrollBox1->viewport()->width(), fBadgeCount);
    for (int i = 0; i < fTiles.size(); ++i)
        fTiles[i]->setGeometry(5 + (i % fGrid.Columns) * BADGE_CELL_WIDTH,
                               5 + (i / fGrid.Columns) * BADGE_CELL_HEIGHT, BADGE_CELL_WIDTH,
                               BADGE_CELL_HEIGHT);
    ui->GridLayout1->setGeometry(5, 5, fGrid.Width, fGrid.Height);
    ui->ScrollContent->resize(fGrid.Width + 10, fGrid.Height + 10);
    CentreNoBadges();
}

void TfrmBadges::CentreNoBadges()
{
    QWidget* w = ui->LayoutNoBadges;
    w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
}

void TfrmBadges::Timer1Timer()
{
    // A tooltip attached to a picture stays where the picture was; after a scroll they are set
    // again over the pictures' new places.
    const int pos = ui->ScrollBox1->verticalScrollBar()->value();
    if (pos != fScrollBox1Value) {
        fScrollBox1Value = pos;
        RefreshBadgeTooltips();
    }
}

void TfrmBadges::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    ArrangeBadgeGrid();
    RefreshBadgeTooltips();
}

bool TfrmBadges::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == ui->ScrollBox1->viewport() && AEvent->type() == QEvent::Resize)
        ArrangeBadgeGrid();
    if (AWatched == ui->txtClose && AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(AEvent)->button() == Qt::LeftButton) {
        close();
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
