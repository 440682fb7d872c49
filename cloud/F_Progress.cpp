#include "cloud/F_Progress.h"

#include "foundation/U_Text.h"
#include "cloud/U_CloudUi.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

TfrmProgress::TfrmProgress(QWidget* AParent) : QDialog(AParent)
{
    FormCreate();
}

void TfrmProgress::FormCreate()
{
    // Fixed single border, no border icons: the window ends through its own button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(417, 131);
    setModal(false);

    lbStatus = new QLabel(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    txtUrl = new QLabel(this);
    // A link shown as rich text: underlined, hand cursor; a click comes to txtUrlClick.
    txtUrl->setTextFormat(Qt::RichText);
    txtUrl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    txtUrl->setOpenExternalLinks(false);
    connect(txtUrl, &QLabel::linkActivated, this, [this](const QString&) { txtUrlClick(); });
    txtUrl->setContextMenuPolicy(Qt::CustomContextMenu);
    txtUrl->hide();
    PopupMenu1 = new QMenu(this);
    mnuCopy = PopupMenu1->addAction(QString());
    connect(mnuCopy, &QAction::triggered, this, [this] { mnuCopyClick(); });
    connect(txtUrl, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu1->popup(txtUrl->mapToGlobal(P)); });
    btCopy = new QToolButton(this);
    const QIcon picture(QStringLiteral(":/images/printer.png"));
    if (!picture.availableSizes().isEmpty())
        btCopy->setIcon(picture);
    btCopy->hide();
    connect(btCopy, &QToolButton::clicked, this, [this] { btCopyClick(); });
    btCancel = new QPushButton(this);
    connect(btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    ProceedTimer = new QTimer(this);
    ProceedTimer->setInterval(100);
    ProceedTimer->setSingleShot(true);
    connect(ProceedTimer, &QTimer::timeout, this, [this] { ProceedTimerTimer(); });

    auto* link = new QHBoxLayout;
    link->addWidget(txtUrl, 1);
    link->addWidget(btCopy);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btCancel);
    auto* all = new QVBoxLayout(this);
    all->addWidget(lbStatus);
    all->addWidget(ProgressBar1);
    all->addLayout(link);
    all->addStretch(1);
    all->addLayout(buttons);

    TranslateTexts();

    // The owner's top-most setting comes along.
    if (parentWidget() && (parentWidget()->windowFlags() & Qt::WindowStaysOnTopHint))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TfrmProgress::TranslateTexts()
{
    mnuCopy->setText(_("Copy"));
    btCopy->setToolTip(_("Copy"));
    if (btCopy->icon().isNull())
        btCopy->setText(_("Copy")); // a build without the program's pictures
    const bool linkShown = !fUrl.isEmpty() && !BarShown();
    btCancel->setText(linkShown ? _("Close") : _("Cancel"));
    if (linkShown)
        lbStatus->setText(_("Your file has been uploaded:"));
}

void TfrmProgress::changeEvent(QEvent* AEvent)
{
    QDialog::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange && btCancel)
        TranslateTexts();
}

void TfrmProgress::SetCloseButton(bool AShown)
{
    if (bool(windowFlags() & Qt::WindowCloseButtonHint) == AShown)
        return;
    // Changing the frame hides the window; it comes back as it was.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowSystemMenuHint, AShown);
    setWindowFlag(Qt::WindowCloseButtonHint, AShown);
    if (visible)
        show();
}

void TfrmProgress::Execute(const QString& ATitle, const QString& AText, TNotifyEvent OnProceed)
{
    SetCloseButton(false);
    setWindowTitle(ATitle);
    lbStatus->setText(AText);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    txtUrl->hide();
    txtUrl->clear();
    fUrl.clear();
    btCopy->hide();
    btCancel->setText(_("Cancel"));
    FOnProceed = std::move(OnProceed);
    show();
    if (FOnProceed)
        ProceedTimer->start();
}

void TfrmProgress::ProceedTimerTimer()
{
    ProceedTimer->stop();
    if (TNotifyEvent proceed = FOnProceed)
        proceed(this);
}

void TfrmProgress::SetStatus(const QString& AText)
{
    lbStatus->setText(AText);
}

void TfrmProgress::SetProgress(qint64 AWorkCount, qint64 AWorkCountMax)
{
    qint64 scale = 1;
    while (AWorkCountMax / scale > std::numeric_limits<int>::max())
        scale *= 1024;
    const int max = int(qMax<qint64>(0, AWorkCountMax / scale));
    if (ProgressBar1->maximum() != max)
        ProgressBar1->setRange(0, max);
    ProgressBar1->setValue(int(qBound(qint64(0), AWorkCount / scale, qint64(max))));
    if (isHidden())
        show();
}

void TfrmProgress::ShowLink(const QString& AUrl)
{
    lbStatus->setText(_("Your file has been uploaded:"));
    fUrl = AUrl;
    // A long link is shortened in the middle to fit the fixed window; Copy and the tool tip
    // give it whole.
    const int room = width() - 2 * layout()->contentsMargins().left() - btCopy->sizeHint().width()
                     - 2 * qMax(6, layout()->spacing());
    const QString shown = txtUrl->fontMetrics().elidedText(AUrl, Qt::ElideMiddle, qMax(room, 80));
    txtUrl->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(shown.toHtmlEscaped()));
    txtUrl->setToolTip(AUrl);
    txtUrl->show();
    ProgressBar1->hide();
    btCancel->setText(_("Close"));
    btCopy->show();
    SetCloseButton(true);
}

QString TfrmProgress::Url() const
{
    return fUrl;
}

bool TfrmProgress::BarShown() const
{
    return !ProgressBar1->isHidden();
}

void TfrmProgress::btCancelClick()
{
    if (BarShown()) {
        if (fOnCancel)
            fOnCancel();
        return;
    }
    close();
}

void TfrmProgress::reject()
{
    // Escape while the work runs asks for the cancel; only the link view simply closes.
    if (BarShown()) {
        btCancelClick();
        return;
    }
    QDialog::reject();
}

void TfrmProgress::closeEvent(QCloseEvent* AEvent)
{
    if (BarShown()) {
        AEvent->ignore();
        btCancelClick();
        return;
    }
    QDialog::closeEvent(AEvent);
}

void TfrmProgress::CloseForOwner()
{
    ProceedTimer->stop();
    done(QDialog::Rejected);
}

void TfrmProgress::btCopyClick()
{
    QGuiApplication::clipboard()->setText(fUrl);
}

void TfrmProgress::mnuCopyClick()
{
    QGuiApplication::clipboard()->setText(fUrl);
}

void TfrmProgress::txtUrlClick()
{
    if (fOnOpenUrl)
        fOnOpenUrl(fUrl);
    else if (!CloudOpenBrowser(fUrl))
        CloudMessageBox(CloudOpenFailedText(fUrl), QString::fromLatin1(CLOUD_APP_CAPTION),
                        TCloudMsgIcon::Warning);
}
