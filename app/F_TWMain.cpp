#include "app/F_TWMain.h"
#include "cloud/U_CloudAccounts.h"
#include "cloud/U_CloudSend.h"

#include "app/U_JobCleanup.h"
#include "app/U_PageGrid.h"
#include "app/U_SettingsPanel.h"
#include "app/U_SingleInstance.h"
#include "app/U_StatusTexts.h"
#include "app/U_Translate.h"
#include "app/U_WindowPlacement.h"
#include "app/U_SettingsNotice.h"
#include "foundation/U_Clock.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_DialogHelper.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_OpenAddress.h"
#include "foundation/U_TWPrinterCommon.h"
#include "foundation/U_VirtualPrinter.h"
#include "platform/shell/Modules.h"
#include "platform/shell/Shell.h"
#include "spool/U_EmfHelper.h"
#include "spool/U_MyLoader.h"
#include "spool/U_SpoolPaths.h"
#include "stats/U_StatsTracking.h"
#include "stats/U_TWSendStats.h"
#include "update/C_NetUpdater.h"

#include "ui_F_TWMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QMouseEvent>
#include <QPixmap>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>


#include <algorithm>
#include <cmath>

bool TfrmTWMain::KeepFpuMasked = false;

namespace {

TfrmTWMain::TMessageBoxHook& MessageBoxHook()
{
    static TfrmTWMain::TMessageBoxHook hook;
    return hook;
}

const QString Root = QString::fromLatin1(TWPRINTER_KEY);
constexpr const char* kCaption = "Tallowick Printer";

QString BoolStr(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

bool ReadBool(const char* AName, bool ADefault)
{
    return RegReadBool(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName), ADefault);
}

bool ReadMachineBool(const char* AName, bool ADefault)
{
    return RegReadBool(reg::HKEY_LOCAL_MACHINE, Root, QString::fromLatin1(AName), ADefault, true);
}

QPixmap Picture(const QString& AResource)
{
    return QPixmap(AResource);
}

// The maker's web addresses; hosts under the reserved example domain until a deployment sets
// the real ones (registry values of the product key).
QString WebHost(const char* AName, const char* ADefault)
{
    return RegReadString(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(AName),
                         QString::fromLatin1(ADefault));
}

// The English name of a language code such as "de" or "pt_BR"; empty when unknown.
QString EnglishLanguageName(const QString& ACode)
{
    const QLocale loc(ACode);
    if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
        return {};
    QString name = QLocale::languageToString(loc.language());
    if (ACode.contains(QLatin1Char('_')) || ACode.contains(QLatin1Char('-')))
        name += QStringLiteral(" (") + QLocale::territoryToString(loc.territory())
                + QLatin1Char(')');
    return name;
}

// The Christmas badge's default: off where the user's locale does not keep Christmas.
bool XmasDefault()
{
    const QLocale loc = QLocale::system();
    const QString lang = loc.name().section(QLatin1Char('_'), 0, 0).toLower();
    const QString country = loc.name().section(QLatin1Char('_'), 1, 1).toLower();
    const QString langs = QStringLiteral("ar,az,zh,he,pa,fa,ps,so,th,tr,yi");
    const QString countries = QStringLiteral(
        "af,dz,az,bh,bt,bn,kh,cn,km,ir,il,kw,la,ly,mv,mr,mn,ma,kp,om,pk,qa,sa,so,tw,tj,th,tn,tr,"
        "tm,ae,uz,vn,ye");
    if (!lang.isEmpty() && langs.contains(lang))
        return false;
    if (!country.isEmpty() && countries.contains(country))
        return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TfrmTWMain::TfrmTWMain(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::TfrmTWMain)
{
    Q_INIT_RESOURCE(twprinter);
    InstallFormTranslator();
    ui->setupUi(this);
    QFile style(QStringLiteral(":/styles/TWPrinter.qss"));
    if (style.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(style.readAll()));

    const auto timer = [this](int interval, bool singleShot) {
        auto* t = new QTimer(this);
        t->setInterval(interval);
        t->setSingleShot(singleShot);
        return t;
    };
    AtomTimer = timer(500, false);
    StartTimer = timer(100, true);
    BeginWorkTimer = timer(500, true);
    EndWorkTimer = timer(500, true);
    BadgeTimer = timer(8000, true);
    CPPTimer = timer(1000, true);
    connect(AtomTimer, &QTimer::timeout, this, &TfrmTWMain::AtomTimerTimer);
    connect(StartTimer, &QTimer::timeout, this, &TfrmTWMain::StartTimerTimer);
    connect(BeginWorkTimer, &QTimer::timeout, this, &TfrmTWMain::BeginWorkTimerTimer);
    connect(EndWorkTimer, &QTimer::timeout, this, &TfrmTWMain::EndWorkTimerTimer);
    connect(CPPTimer, &QTimer::timeout, this, &TfrmTWMain::CPPTimerTimer);
    connect(ui->sbCostPerPage, &QDoubleSpinBox::valueChanged, this, [this] {
        // The cost is stored 1000 ms after the last change.
        CPPTimer->stop();
        CPPTimer->start();
    });
    connect(ui->btStatusCancel, &QPushButton::clicked, this, &TfrmTWMain::btStatusCancelClick);
    connect(ui->btSettings, &QToolButton::clicked, this, [this] {
        if (ui->SettingsPanel->isVisible()) {
            HideSettingsPanel();
            return;
        }
        ui->SettingsTabControl->setCurrentWidget(ui->tabGeneral);
        ui->lbOpenLogFile->setVisible(QFileInfo::exists(DebugLogFileName));
        // Its designed size, or more where a language's texts need it.
        ui->SettingsPanel->resize(ui->SettingsPanel->sizeHint().expandedTo(QSize(337, 345)));
        LayoutOverlays();
        ui->SettingsPanel->show();
        ui->SettingsPanel->raise();
        ui->btSettings->setChecked(true);
    });
    connect(ui->btNotificationClose, &QToolButton::clicked, ui->RectangleNotification,
            &QWidget::hide);
    connect(ui->btNoPrinterClose, &QToolButton::clicked, ui->RectNoPrinter, &QWidget::hide);
    connect(ui->edDocTitle, &QLineEdit::editingFinished, this, &TfrmTWMain::edDocTitleExit);
    connect(ui->rbSameWindow, &QRadioButton::toggled, this, [](bool checked) {
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("SingleInstance"), checked);
    });
    for (QCheckBox* box : {ui->ckSavePDFVisible, ui->ckSendEmailVisible, ui->ckSendDropboxVisible,
                           ui->ckSendGoogleDrive}) {
        connect(box, &QCheckBox::toggled, this, &TfrmTWMain::OutputVisibilityChange);
        connect(box, &QCheckBox::clicked, this, [this, box] { fOutputsChangedHere.insert(box); });
    }
    ui->edDocTitle->installEventFilter(this);
    ui->LayoutTopClient->installEventFilter(this);
    fSettings = new TSettingsPanel(*this, ui);
    fSettings->Connect();

    OnClick(ui->lbDocTitle, [this] { lbDocTitleClick(); });
    OnClick(ui->imEditDocTitle, [this] { lbDocTitleClick(); });
    // No printer: the desktop's own place to add one, not a page of ours.
    OnClick(ui->lbNoPrinterLink, [this] { OpenPrinterSettingsOrReport(OpenReport()); });
    OnClick(ui->lbWebsite, [this] {
        CloseEditors();
        QString code;
        GetWebLanguageCode(code);
        QString path = code.isEmpty() ? QStringLiteral("/windows-software/tallowick-printer/")
                                      : QStringLiteral("/%LANG%/windows-software/tallowick-printer/");
        path.replace(QLatin1String("%LANG%"), code);
        OpenAddressOrReport(QStringLiteral("https://") + WebHost("WebsiteHost", "www.tallowick.example")
                                + path,
                            OpenReport());
    });
    OnClick(ui->lbTutorial, [this] {
        CloseEditors();
        QString lang = CurrentLanguage();
        const int us = lang.indexOf(QLatin1Char('_'));
        if (us >= 0)
            lang[us] = QLatin1Char('-');
        QString path = QStringLiteral("/tallowick/tutorial.php?lng=%LANG%");
        path.replace(QLatin1String("%LANG%"), QString::fromLatin1(QUrl::toPercentEncoding(lang)));
        OpenAddressOrReport(QStringLiteral("https://") + WebHost("SupportHost", "support.tallowick.example")
                                + path,
                            OpenReport());
    });
    OnClick(ui->lbOpenLogFile, [this] { OpenAddressOrReport(DebugLogFileName, OpenReport()); });
    ConnectPdfOutput();
    ConnectMailHandoff();
    ConnectCloudSend();
    for (QWidget* w : {static_cast<QWidget*>(ui->ToolBarTop), static_cast<QWidget*>(ui->ToolBarBottom),
                       static_cast<QWidget*>(ui->ToolBarLeft)})
        OnClick(w, [this] { CloseEditors(); });

    PopupMenu1 = new QMenu(this);
    mnuRemove = PopupMenu1->addAction(_("Don't print selection"));
    mnuReset = PopupMenu1->addAction(_("Print selection"));
    mnuPrintNone = PopupMenu1->addAction(_("Print none"));
    mnuPrintAll = PopupMenu1->addAction(_("Print all"));
    PopupMenu1->addSeparator();
    mnuSelectAll = PopupMenu1->addAction(_("Select All"));
    mnuRemove->setObjectName(QStringLiteral("mnuRemove"));
    mnuReset->setObjectName(QStringLiteral("mnuReset"));
    mnuPrintNone->setObjectName(QStringLiteral("mnuPrintNone"));
    mnuPrintAll->setObjectName(QStringLiteral("mnuPrintAll"));
    mnuSelectAll->setObjectName(QStringLiteral("mnuSelectAll"));

    // The status texts take the bar's free width, so a longer text is never cut.
    for (QLabel* l : {ui->Text3, ui->txtStatus1, ui->txtStatus2})
        l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    ui->imStatusPrinter->setPixmap(Picture(QStringLiteral(":/images/printer.png")));
    ui->imStatusGear->setPixmap(Picture(QStringLiteral(":/images/gear.png")));
    ui->imRemovePage->setPixmap(Picture(QStringLiteral(":/images/remove.png")));
    ui->imResetPage->setPixmap(Picture(QStringLiteral(":/images/reset.png")));
    ui->imZoomIn->setPixmap(Picture(QStringLiteral(":/images/zoomin.png")));
    ui->imZoomOut->setPixmap(Picture(QStringLiteral(":/images/zoomout.png")));
    ui->imEditDocTitle->setPixmap(Picture(QStringLiteral(":/images/pencil.png")));
    ui->imInfo->setPixmap(Picture(QStringLiteral(":/images/info.png")));
    ui->imStats->setPixmap(Picture(QStringLiteral(":/images/stats.png")));
    ui->imBadges->setPixmap(Picture(QStringLiteral(":/images/badges.png")));

    FormCreate();
}

TfrmTWMain::~TfrmTWMain()
{
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.FormDestroy"));
    // A running upload ends before the service objects and windows it uses go.
    fCloudSend.reset();
    // A running update check ends before the controls its handlers read go.
    delete NetUpdater1;
    NetUpdater1 = nullptr;
    // The page list's loader reads pages until it ends; it goes before the widgets do.
    delete fPages;
    fPages = nullptr;
    delete ui;
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.FormDestroy"));
}

void TfrmTWMain::FormCreate()
{
    fInitialized = false;
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.FormCreate"));

    GetFileCRC32(QCoreApplication::applicationFilePath(), fChecksum);

    setWindowTitle(QString::fromLatin1(kCaption));
    QApplication::setApplicationDisplayName(QString::fromLatin1(kCaption));
    ui->txtProductName->setText(windowTitle());
    LoadImageFromResource(ui->imTWLogo, QStringLiteral("PngLogo"));

    fJob.fJobsRead = 0;
    fJobsLoaded = 0;
    fJob.fPrevRemovedPages = 0;
    fTwPrinterFound = false;
    fLaunchTime = tw::Now();
    // Which hand-overs were already waiting: only those can be stale leftovers of an earlier run.
    fJobListAtLaunch = SnapshotJobListNames();

    QString version;
    GetFileVersion(QString(), version);
    WriteDebugLog(QStringLiteral("Version ") + version, true);
    WriteDebugLog(QStringLiteral("%1 %2 (Build %3)")
                      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                           QSysInfo::kernelVersion()),
                  true);

    fTopMost = ReadBool("TopMostWindow", false);
    if (fTopMost)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ui->lbDocTitle->clear();

    SetupUpdater();

    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1
        && (args.at(1).compare(QLatin1String("/co"), Qt::CaseInsensitive) == 0
            || args.at(1).compare(QLatin1String("-co"), Qt::CaseInsensitive) == 0)) {
        NetUpdater1->WriteUpdateFile();
        fNoCleanup = true;
        QApplication::beep();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }

    setTabOrder(ui->cbPrinter, ui->btPrinterSettings);
    setTabOrder(ui->btPrinterSettings, ui->btPrint);

    LoadLanguages();

    fOldPrinterIdx = -1;
    bool ownPrinter = false;
    QString serverError;
    if (CountOutputPrinters(ownPrinter, serverError) == 0) {
        WriteDebugLog(QStringLiteral("Msg: no printer ") + serverError);
        ShowMessageBox(serverError.isEmpty() ? _("No printer found.")
                                             : PrintServerUnreachableText(serverError),
                       TMsgIcon::Warning, TMsgButtons::Ok);
        fNoPrinter = true;
        ui->cbPrinter->setEnabled(false);
        ui->btPrinterSettings->setEnabled(false);
        ui->btPrint->setEnabled(false);
    }
    fTwPrinterFound = ownPrinter;
    WriteDebugLog(QStringLiteral("Initialize printer object"));
    SetupPrinting();

    WriteDebugLog(QStringLiteral("set form dimensions"));
    PlaceWindow();

    WriteDebugLog(QStringLiteral("Initialize page list"));
    fPages = new TLumePageList(this);
    fPages->SetLoader(std::make_unique<TMyLoader>(fPages));
    {
        TPageGridControls c;
        c.ScrollBox1 = ui->ScrollBox1;
        c.GridLayout1 = ui->GridLayout1;
        c.LayoutZoom = ui->LayoutZoom;
        c.tbZoom = ui->tbZoom;
        c.imZoomIn = ui->imZoomIn;
        c.imZoomOut = ui->imZoomOut;
        c.bt1Page = ui->bt1Page;
        c.bt2Pages = ui->bt2Pages;
        c.bt4Pages = ui->bt4Pages;
        c.imRemovePage = ui->imRemovePage;
        c.imResetPage = ui->imResetPage;
        c.PopupMenu1 = PopupMenu1;
        c.mnuRemove = mnuRemove;
        c.mnuReset = mnuReset;
        c.mnuPrintNone = mnuPrintNone;
        c.mnuPrintAll = mnuPrintAll;
        c.mnuSelectAll = mnuSelectAll;
        TPageGridHost h;
        h.CloseEditors = [this] { CloseEditors(); };
        h.UpdateStatusTexts = [this] { UpdateStatusTexts(); };
        // The grid's one notice, kept as its source so that a language switch translates it.
        h.ShowNotification = [this](const QString&) {
            ShowTranslatedNotification([] { return TPageGrid::PageNotificationText(); });
        };
        h.PrintEnabled = [this] { return ui->btPrint->isEnabled(); };
        h.Print = [this] { ui->btPrint->click(); };
        h.SettingsPanelVisible = [this] { return ui->SettingsPanel->isVisible(); };
        h.Working = [this] { return fWorking; };
        fGrid = new TPageGrid(fPages, c, h, this);
        // The grid's keys also run while a button has the focus; a button would take the
        // arrows itself (and press the next of the pages-per-sheet buttons).
        for (QAbstractButton* button : findChildren<QAbstractButton*>())
            button->installEventFilter(this);
    }
    connect(fPages, &TLumePageList::Changed, this, &TfrmTWMain::PagesChange);
    connect(fPages, &TLumePageList::FilesLoaded, this, &TfrmTWMain::PagesFilesLoaded);
    connect(fPages, &TLumePageList::PageClicked, this, [this] {
        CloseEditors();
        ui->GridLayout1->setFocus();
    });

    ui->txtStatus1->clear();
    ui->txtStatus2->clear();
    ui->imTree->hide();
    ui->bt1Page->setChecked(true);
    ui->SettingsPanel->hide();
    ui->GridLayout1->setFocusPolicy(Qt::StrongFocus);

    SetupStats();
    LoadSettings();
    SetupCloud();
    LoadBadgeStatus();
    if (ReadBool("SendTWStats", true))
        SendStatsIfDue();
    SetupDebugAids();

    fRestoreWindowOnLoad = ReadBool("RestoreWindowOnLoad", false);
    AtomTimer->start();
    StartTimer->start();
    fInitialized = true;
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.FormCreate"));
}

void TfrmTWMain::LoadLanguages()
{
    const QString localeDir = LocaleFolder();
    if (!QFileInfo(localeDir).isDir())
        return;
    WriteDebugLog(QStringLiteral("Initialize languages"));
    fLanguages = {QStringLiteral("en=English")};
    QStringList display = {QStringLiteral("English")};
    for (const QString& code :
         QDir(localeDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString name = EnglishLanguageName(code);
        fLanguages << code + QLatin1Char('=') + name;
        display << (name.isEmpty() ? code : name);
    }
    display.sort();

    QString code = RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QString());
    bool loaded = true;
    if (!code.isEmpty()) {
        loaded = UseLanguage(code);
    } else {
        code = CurrentLanguage();
        ApplyLanguageLocale(QString());
    }
    const auto nameOf = [this](const QString& c) {
        for (const QString& entry : fLanguages)
            if (entry.section(QLatin1Char('='), 0, 0) == c)
                return entry.section(QLatin1Char('='), 1);
        return QString();
    };
    int index = display.indexOf(nameOf(code));
    if (index < 0 && code.size() > 2)
        index = display.indexOf(nameOf(code.left(2)));
    {
        const QSignalBlocker block(ui->cbLanguage);
        ui->cbLanguage->clear();
        ui->cbLanguage->addItems(display);
        ui->cbLanguage->setCurrentIndex(index >= 0 ? index : display.indexOf(QStringLiteral("English")));
        ui->cbLanguage->setProperty("tag", ui->cbLanguage->currentIndex());
    }

    if (!loaded) {
        fLangLoadError = true;
        const QString name = nameOf(code);
        fLangLoadErrorMsg = name.isEmpty() ? code : name;
        RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Locale"), QStringLiteral("en"));
        UseLanguage(QStringLiteral("en"));
        const QSignalBlocker block(ui->cbLanguage);
        ui->cbLanguage->setCurrentIndex(display.indexOf(QStringLiteral("English")));
    }
    ui->retranslateUi(this);
    ui->txtProductName->setText(windowTitle());
    fSettings->SetSwitchLabels();
}

void TfrmTWMain::PlaceWindow()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect r = DefaultWindowRect(work);
    const int left = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinLeft"), -1);
    const int top = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinTop"), -1);
    const int width = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinWidth"), -1);
    const int height = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinHeight"), -1);
    if (left > -1 || top > -1 || width > -1 || height > -1) {
        WriteDebugLog(QStringLiteral("load form position"));
        QList<QRect> monitors;
        for (QScreen* s : QGuiApplication::screens())
            monitors << s->geometry();
        r = PlaceStoredWindow(left, top, width, height, r, monitors);
    }
    // "In a separate window": the new window steps off the ones already open.
    if (const int others = OtherInstanceCount(); others > 0) {
        WriteDebugLog(QStringLiteral("Windows already open: %1").arg(others));
        r = CascadeWindowRect(r, others, work);
    }
    setGeometry(r);
    fPlacedGeometry = r;
    fPlacedMaximized = ReadBool("WinMaximized", false);
    if (fPlacedMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmTWMain::LoadBoolToCheckBox(QWidget* ACheckBox, const QString& AName, bool ADefault)
{
    auto* button = qobject_cast<QAbstractButton*>(ACheckBox);
    if (!button)
        return;
    // Loading a stored value runs no handler.
    const QSignalBlocker block(button);
    button->setChecked(RegReadBool(reg::HKEY_CURRENT_USER, Root, AName, ADefault));
}

void TfrmTWMain::LoadSettings()
{
    WriteDebugLog(QStringLiteral("Load settings"));
    LoadBoolToCheckBox(ui->ckCloseAfterPrint, QStringLiteral("CloseAfterPrinting"), false);
    LoadBoolToCheckBox(ui->ckRemoveEmptyPages, QStringLiteral("RemoveEmptyPages"), true);
    fPages->SetRemoveEmptyPages(ui->ckRemoveEmptyPages->isChecked());
    LoadBoolToCheckBox(ui->ckUpdateCheck, QStringLiteral("UpdateCheck"), true);
    fBadgeXmas = ReadMachineBool("BadgeXmas", XmasDefault());
    const bool badgeDefault = ReadMachineBool("BadgeNotification", true);
    LoadBoolToCheckBox(ui->ckBadgeNotification, QStringLiteral("BadgeNotification"), badgeDefault);
    LoadBoolToCheckBox(ui->ckNoDuplexOnePage, QStringLiteral("NoDuplexOnePage"), true);
    {
        // The two are exclusive: checking one is the only way to clear the other.
        const QSignalBlocker blockSame(ui->rbSameWindow);
        const QSignalBlocker blockSeparate(ui->rbSeparateWindow);
        if (ReadBool("SingleInstance", true))
            ui->rbSameWindow->setChecked(true);
        else
            ui->rbSeparateWindow->setChecked(true);
    }
    LoadBoolToCheckBox(ui->ckAdjustPageSize, QStringLiteral("AdjustPageSize"), true);
    LoadBoolToCheckBox(ui->ckRespectPrinterDefaults, QStringLiteral("RespectPrinterDefaults"), false);
    LoadOutputVisibility();
    LoadBoolToCheckBox(ui->ckCountPdfAsSaving, QStringLiteral("CountPdfAsSaving"), false);
    LoadBoolToCheckBox(ui->ckUsageStatistics, QStringLiteral("UsageStatistics"), true);
    SetStatsEnabled(ui->ckUsageStatistics->isChecked());
    {
        const QString currency = RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("Currency"),
                                               QLocale::system().currencySymbol());
        const QSignalBlocker block(ui->cbCurrency);
        ui->cbCurrency->setCurrentIndex(currency == QString::fromUtf8("\u20ac") ? 1 : 0);
    }
    {
        const double cost =
            RegReadFloat(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CostPerPage"), 0.12);
        const QSignalBlocker block(ui->sbCostPerPage);
        // The decimal comma or point of the interface language, as every other figure.
        ui->sbCostPerPage->setLocale(QLocale());
        ui->sbCostPerPage->setValue(cost);
    }
    ui->tabAdvanced->setEnabled(true);
    const int advanced = ui->SettingsTabControl->indexOf(ui->tabAdvanced);
    ui->SettingsTabControl->setTabVisible(advanced, ReadBool("AdvancedSettings", true));
    LoadBoolToCheckBox(ui->ckUseDirect2D, QStringLiteral("UseDirect2D"), false);
    // There is no Direct2D here: the stored value stays, the dead switch is not offered.
    ui->ckUseDirect2D->hide();
    LoadBoolToCheckBox(ui->ckDebugLog, QStringLiteral("DebugLog"), false);
    fPdfFontEmbedding = RegReadInteger(reg::HKEY_LOCAL_MACHINE, Root + QStringLiteral("\\Defaults"),
                                       QStringLiteral("PDF: Embed Font Style"), -1, true);
    // The control panel is a program of its own that not every installation has: offered only
    // where it is there to start.
    ui->btControlPanel->setVisible(ReadMachineBool("ControlPanelAccess", true)
                                   && QFileInfo(ControlPanelProgram()).isFile());

    WriteDebugLog(QStringLiteral("Load options"));
    {
        const QSignalBlocker block(ui->cbInkSaving);
        const int ink = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("InkSaving"), 0);
        ui->cbInkSaving->setCurrentIndex(ink >= 0 && ink < ui->cbInkSaving->count() ? ink : 0);
    }
    LoadBoolToCheckBox(ui->swGrayscale, QStringLiteral("Grayscale"), false);
    LoadBoolToCheckBox(ui->swDuplex, QStringLiteral("Duplex"), false);
    {
        const QSignalBlocker block(ui->cbFlipOn);
        const int flip = RegReadInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("FlipOn"), 0);
        ui->cbFlipOn->setCurrentIndex(flip >= 0 && flip < ui->cbFlipOn->count() ? flip : 0);
    }
    fDocumentTitleVisible = !ReadMachineBool("HideDocumentTitle", false);
    gfx_driver_msg = ReadBool("gfx_driver_msg", true);
    fHandleTempFonts = ReadBool("HandleTempFonts", true);
    fFixEmbeddedFonts = ReadBool("FixEmbeddedFonts", false);
    fConvertGlyphIndexes = ReadBool("ConvertGlyphIndexes", false);
    ::Grayscale = ui->swGrayscale->isChecked();
    ::HandleTempFonts = fHandleTempFonts;
    ::FixEmbeddedFonts = fFixEmbeddedFonts;
    ::ConvertGlyphIndexes = fConvertGlyphIndexes;
    WriteDebugLog(QStringLiteral("HandleTempFonts = ") + BoolStr(fHandleTempFonts));
    WriteDebugLog(QStringLiteral("FixEmbeddedFonts = ") + BoolStr(fFixEmbeddedFonts));
    WriteDebugLog(QStringLiteral("ConvertGlyphIndexes = ") + BoolStr(fConvertGlyphIndexes));
}

void TfrmTWMain::LoadOutputVisibility()
{
    QCheckBox* boxes[] = {ui->ckSavePDFVisible, ui->ckSendEmailVisible, ui->ckSendDropboxVisible,
                          ui->ckSendGoogleDrive};
    const char* names[] = {"SavePDF_Visible", "SendEmail_Visible", "SendDropbox_Visible",
                           "SendGoogleDrive_Visible"};
    if (ReadMachineBool("HideOutputOptions", false)) {
        for (QCheckBox* b : boxes) {
            b->setChecked(false);
            b->hide();
        }
        ui->lbDropboxConfig->hide();
        ui->lbGoogleDriveConfig->hide();
        ui->Label1->hide();
    } else {
        // The boxes share OutputVisibilityChange, which runs for each box that changes here.
        for (int i = 0; i < 4; ++i)
            boxes[i]->setChecked(ReadBool(names[i], true));
    }
    OutputVisibilityChange();
}

void TfrmTWMain::OutputVisibilityChange()
{
    ui->LayoutSavePDF->setVisible(ui->ckSavePDFVisible->isChecked());
    ui->LayoutSendEmail->setVisible(ui->ckSendEmailVisible->isChecked());
    ui->LayoutSendDropbox->setVisible(ui->ckSendDropboxVisible->isChecked());
    ui->LayoutSendGoogleDrive->setVisible(ui->ckSendGoogleDrive->isChecked());
    ui->lbOutputOr->setVisible(ui->ckSavePDFVisible->isChecked() || ui->ckSendEmailVisible->isChecked()
                               || ui->ckSendDropboxVisible->isChecked()
                               || ui->ckSendGoogleDrive->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Job intake

TLumePage* TfrmTWMain::AddJobPage(TPrinterOrientation AOrientation, int AHorizontalResolution,
                                  int AVerticalResolution)
{
    return fPages->Add(AOrientation, AHorizontalResolution, AVerticalResolution);
}

bool TfrmTWMain::ReadJobFile(const QString& AFileName, bool ALoadNow)
{
    TJobReader reader(*fPages, fJob, *this);
    const bool accepted = reader.ReadJobFile(AFileName, ALoadNow);
    if (accepted) {
        ui->edDocTitle->setText(fPages->DocumentTitle().isEmpty() ? _("Untitled")
                                                                   : fPages->DocumentTitle());
        DisplayDocTitle(ui->edDocTitle->text());
        ui->LayoutTopClient->show();
        UpdateStatusTexts();
    } else if (!fWorking) {
        unsetCursor();
    }
    return accepted;
}

void TfrmTWMain::LoadFiles()
{
    fPages->LoadFiles();
    // Without a loader thread nothing renders: the pass is over at once.
    if (!fPages->Loader())
        QTimer::singleShot(0, fPages, &TLumePageList::LoaderLoaded);
}

void TfrmTWMain::SetBusyCursor()
{
    setCursor(Qt::WaitCursor);
}

void TfrmTWMain::HideInstructions()
{
    ui->RectInstructions->hide();
}

void TfrmTWMain::BeginLoading()
{
    BeginWork(false, _("Loading..."), false);
    if (fGrid)
        fGrid->LoadingStarted();
    // The reader starts the page list's loader itself.
    if (!fPages->Loader())
        QTimer::singleShot(0, fPages, &TLumePageList::LoaderLoaded);
}

bool TfrmTWMain::ControlPanelVisible() const
{
    return !ui->btControlPanel->isHidden();
}

double TfrmTWMain::HandOverCutOff() const
{
    return DateTimeToDouble(fLaunchTime.addMSecs(-20000));
}

void TfrmTWMain::StartTimerTimer()
{
    StartTimer->stop();
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.StartTimerTimer"));
    const QString storeNotice = SettingsStoreNoticeText();
    if (!storeNotice.isEmpty())
        ShowMessageBox(storeNotice, TMsgIcon::Warning, TMsgButtons::Ok);
    QString label;
    bool anyRead = false;
    try {
        CheckSisDriver();
        BringToFront(false);
        const QStringList args = QCoreApplication::arguments();
        bool restore = false;
        if (args.size() > 1) {
            QStringList jobs;
            restore = args.at(1).compare(QLatin1String("/restore"), Qt::CaseInsensitive) == 0
                      || args.at(1).compare(QLatin1String("-restore"), Qt::CaseInsensitive) == 0;
            if (restore) {
                WriteDebugLog(QStringLiteral("Restore last job"));
                jobs = SplitDelimitedText(
                    RegReadString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastJob"), QString()));
            } else {
                jobs << args.at(1);
            }
            bool lastRead = false;
            for (int i = 0; i < jobs.size(); ++i) {
                lastRead = ReadJobFile(jobs.at(i), i == jobs.size() - 1);
                anyRead = anyRead || lastRead;
            }
            if (anyRead && !lastRead) {
                BeginWork(false, _("Loading..."), false);
                LoadFiles();
            }
            if (anyRead) {
                fPages->SetSelectedIndex(0);
                label = restore ? QStringLiteral("Restore") : QStringLiteral("ReadJob");
            } else if (restore) {
                WriteDebugLog(QStringLiteral("No print jobs to restore"));
                ShowMessageBox(_("No print jobs to restore."), TMsgIcon::Warning, TMsgButtons::Ok);
                label = QStringLiteral("Restore-Error");
            } else {
                WriteDebugLog(QStringLiteral("Error reading job file"));
                label = QStringLiteral("ReadJob-Error");
            }
        }
        if (!anyRead) {
            DisableOutputs();
            ui->LayoutTopClient->hide();
            ui->RectInstructions->show();
            ui->RectInstructions->raise();
            LayoutOverlays();
            if (args.size() <= 1)
                label = QStringLiteral("Standalone");
        }
        if (!fNoPrinter) {
            WriteDebugLog(QStringLiteral("Get default printer"));
            SelectStartPrinter();
            if (!fTwPrinterFound && fJob.fJobsRead == 0) {
                ui->RectInstructions->hide();
                ShowMessageBox(QStringLiteral("Error: Printer driver not found.\n\n")
                                   + FormatText(_("Please try to re-install %s."),
                                                {QString::fromLatin1(kCaption)}),
                               TMsgIcon::Warning, TMsgButtons::Ok);
                TrackEvent(QStringLiteral("Error"), QStringLiteral("TwPrinterMissing"), 0);
                FlushStats();
                QTimer::singleShot(0, this, &QWidget::close);
                WriteDebugLog(QStringLiteral("[End] TfrmTWMain.StartTimerTimer"));
                return;
            }
        }
        RefreshCaptions();
        // Whether it runs is the request handler's decision (the automatic-check setting).
        NetUpdater1->CheckUpdate(false);
        WriteDebugLog(QStringLiteral("StartType: ") + label);
        TrackStartupEvents(label);
    } catch (const std::exception& e) {
        WriteDebugLog(QStringLiteral("StartTimerTimer error: ") + QString::fromUtf8(e.what()), true);
    }
    if (fLangLoadError)
        ShowMessageBox(QStringLiteral("Language \"%1\" could not be loaded.").arg(fLangLoadErrorMsg),
                       TMsgIcon::Warning, TMsgButtons::Ok);

    // Demo and screenshot hook: the window shows itself, saves a picture of itself and closes.
    const QString shot = qEnvironmentVariable("TW_SCREENSHOT");
    if (!shot.isEmpty()) {
        auto taken = std::make_shared<bool>(false);
        auto grabNow = [this, shot, taken] {
            if (std::exchange(*taken, true))
                return;
            // TW_SCREENSHOT_SETTINGS=General|Output|Stats|Advanced: the callout open at that tab.
            const QString tab = qEnvironmentVariable("TW_SCREENSHOT_SETTINGS");
            if (!tab.isEmpty()) {
                if (!ui->SettingsPanel->isVisible())
                    ui->btSettings->click();
                if (auto* page = ui->SettingsTabControl->findChild<QWidget*>(QStringLiteral("tab") + tab))
                    ui->SettingsTabControl->setCurrentWidget(page);
                QCoreApplication::processEvents();
            }
            // TW_SCREENSHOT_SEND=Dropbox|GoogleDrive: the send runs and its windows are taken.
            const QString send = qEnvironmentVariable("TW_SCREENSHOT_SEND");
            if (!send.isEmpty()) {
                ScreenshotCloudSend(shot, send);
                return;
            }
            const bool saved = grab().save(shot, "PNG");
            WriteDebugLog(QStringLiteral("Screenshot %1: %2").arg(shot, saved ? "saved" : "failed"));
            close();
        };
        if (anyRead && fJobsLoaded == 0) {
            // With a job: once its thumbnails are in and the busy look has gone (500 ms after
            // the end of the work), at the latest after 10 s.
            connect(this, &TfrmTWMain::JobsLoadedChanged, this,
                    [this, grabNow] { QTimer::singleShot(700, this, grabNow); },
                    Qt::SingleShotConnection);
            QTimer::singleShot(10000, this, grabNow);
        } else {
            QTimer::singleShot(1500, this, grabNow);
        }
    }
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.StartTimerTimer"));
}

void TfrmTWMain::ReadHeldJobs()
{
    if (fWorking || fClosing || fHandlingAtom || fHeldJobs.isEmpty())
        return;
    fHandlingAtom = true;
    auto done = qScopeGuard([this] { fHandlingAtom = false; });
    const QStringList jobs = std::exchange(fHeldJobs, {});
    WriteDebugLog(QStringLiteral("Reading %1 held job(s)").arg(jobs.size()));
    bool any = false;
    for (const QString& job : jobs)
        any = ReadJobFile(job, false) || any;
    if (any) {
        BeginWork(false, _("Loading..."), false);
        LoadFiles();
    }
}

void TfrmTWMain::AtomTimerTimer()
{
    // The title fix-up: a new title is laid out once the label has its size.
    if (ui->lbDocTitle->isVisible() != ui->imEditDocTitle->isVisible() && fDocumentTitleVisible
        && !ui->edDocTitle->isVisible()) {
        DisplayDocTitle(DocumentTitleText());
        ui->imEditDocTitle->show();
    }
    if (ui->VertScrollBox1->verticalScrollBar()->value() != fVertScrollBox1Value) {
        fVertScrollBox1Value = ui->VertScrollBox1->verticalScrollBar()->value();
        RefreshToolTips();
    }
    if (fClosing)
        return;
    const shell::ATOM atom = shell::GlobalFindAtom(QString::fromLatin1(TW_NEWINST_ATOM));
    if (atom == 0 || fHandlingAtom)
        return;
    fHandlingAtom = true;
    auto done = qScopeGuard([this] {
        fHandlingAtom = false;
        if (isMinimized()) {
            if (fRestoreWindowOnLoad)
                showNormal();
            FlashThisWindow();
        } else {
            BringToFront(true);
        }
    });
    const TTakenJobs taken = TakeHandedOverJobs(HandOverCutOff(), fJobListAtLaunch);
    // One reference per job taken, or one for a hand-over that brought none. Values the store
    // could not give up now keep theirs, so the next poll looks again.
    const qsizetype refs =
        taken.Jobs.isEmpty() && !taken.Left ? 1 : taken.Jobs.size();
    for (qsizetype i = 0; i < refs; ++i)
        shell::GlobalDeleteAtom(atom);
    if (taken.Jobs.isEmpty())
        return;
    if (fWorking) {
        // An output is running: its pages must not change under it.
        WriteDebugLog(QStringLiteral("Holding %1 job(s) until the work ends").arg(taken.Jobs.size()));
        fHeldJobs += taken.Jobs;
        return;
    }
    bool any = false;
    for (const QString& job : taken.Jobs)
        any = ReadJobFile(job, false) || any;
    if (any) {
        BeginWork(false, _("Loading..."), false);
        LoadFiles();
    }
}

void TfrmTWMain::PagesChange()
{
    if (!fWorking)
        UpdateStatusTexts();
}

void TfrmTWMain::PagesFilesLoaded()
{
    bool first = false;
    if (!fFirstLoaded && fPages->Count() > 0) {
        fFirstLoaded = true;
        first = true;
    }
    EndWork();
    fPages->Display();
    if (fGrid)
        fGrid->FilesLoaded(first, fJob.fPrevRemovedPages);
    if (first)
        ui->LayoutZoom->show();
    UpdateStatusTexts();
    ++fJobsLoaded;
    emit JobsLoadedChanged();
}

// ---------------------------------------------------------------------------------------------
// Closing

void TfrmTWMain::closeEvent(QCloseEvent* event)
{
    if (fWorking) {
        // A print that runs is the user's: it is cancelled only when they say so.
        if (!fCloseWhenIdle && fPrintJob && fPrintJob->Running()
            && ShowMessageBox(_("A print is running.\n\nCancel the print and close the "
                                "window?"),
                              TMsgIcon::Question, TMsgButtons::YesNo)
                   != TMsgResult::Yes) {
            WriteDebugLog(QStringLiteral("Close requested while printing: kept printing"));
            event->ignore();
            return;
        }
        // An output is running: ask it to stop and close once it has ended, so that no job file
        // is deleted under the print or the upload still reading it.
        WriteDebugLog(QStringLiteral("Close requested while working: cancelling"));
        fCloseWhenIdle = true;
        btStatusCancelClick(); // the same stop as the status line's cancel button
        event->ignore();
        return;
    }
    if (!fClosing)
        FormClose();
    // From here on no poll takes a job: what arrives now is passed on by the program's end.
    fClosing = true;
    AtomTimer->stop();
    StartTimer->stop();
    event->accept();
}

void TfrmTWMain::FormClose()
{
    WriteDebugLog(QStringLiteral("[Begin] TfrmTWMain.FormClose"));
    if (fNoCleanup) {
        WriteDebugLog(QStringLiteral("[End] TfrmTWMain.FormClose"));
        return;
    }
    // A cost change still waiting for its delay is stored now rather than lost.
    if (CPPTimer->isActive())
        CPPTimerTimer();

    // With several windows open each one stores only what its own user changed, so that a
    // window closed last does not undo what was chosen in another.
    if (!fNoPrinter && fPrinterChosenHere) {
        const QString printer = ActiveDeviceName();
        if (!printer.isEmpty())
            RegWriteString(reg::HKEY_CURRENT_USER, Root, QStringLiteral("ActivePrinter"), printer);
    }
    const struct {
        QCheckBox* Box;
        const char* Value;
    } outputs[] = {{ui->ckSavePDFVisible, "SavePDF_Visible"},
                   {ui->ckSendEmailVisible, "SendEmail_Visible"},
                   {ui->ckSendDropboxVisible, "SendDropbox_Visible"},
                   {ui->ckSendGoogleDrive, "SendGoogleDrive_Visible"}};
    for (const auto& o : outputs)
        if (fOutputsChangedHere.contains(o.Box))
            RegWriteBool(reg::HKEY_CURRENT_USER, Root, QString::fromLatin1(o.Value),
                         o.Box->isChecked());

    // The normal bounds, also while maximised, so the next start restores a usable window.
    const bool maximized = isMaximized();
    const QRect r = maximized ? normalGeometry() : geometry();
    if (maximized != fPlacedMaximized || r != fPlacedGeometry) {
        RegWriteBool(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinMaximized"), maximized);
        RegWriteInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinLeft"), r.left());
        RegWriteInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinTop"), r.top());
        RegWriteInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinWidth"), r.width());
        RegWriteInteger(reg::HKEY_CURRENT_USER, Root, QStringLiteral("WinHeight"), r.height());
    }

    if (!LoadedFonts.isEmpty()) {
        if (!UpdateOnClose)
            hide();
        for (const QString& font : LoadedFonts)
            UnloadPrivateFont(font);
    }

    if (!NoDelete) {
        RegRemoveValue(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastJob"));
        try {
            DeleteJobFiles(fPages, JobTempFiles, TempFiles, GetAppDataFolder(), GetSpoolFolder(),
                           TCloudSendFlow::TempFolder());
            LaunchCleanupHelper();
        } catch (const std::exception& e) {
            WriteDebugLog(QStringLiteral("Error deleting temp files: ") + QString::fromUtf8(e.what()));
        }
    }
    if (UpdateOnClose) {
        UpdateOnCloseActive = true;
        ShowUpdateDialog(true);
    }
    WriteDebugLog(QStringLiteral("[End] TfrmTWMain.FormClose"));
}

QString TfrmTWMain::ActiveDeviceName() const
{
    return ui->cbPrinter->currentText();
}

void TfrmTWMain::LaunchCleanupHelper()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/vevideva");
    if (!QFileInfo(path).isFile())
        return;
    if (!shell::StartProgram(path, {QStringLiteral("/cleanup")}))
        WriteDebugLog(QStringLiteral("Launching cleanup failed with error code 0x%1")
                          .arg(shell::GetLastError(), 8, 16, QLatin1Char('0')));
}

void TfrmTWMain::CPPTimerTimer()
{
    CPPTimer->stop();
    RegWriteFloat(reg::HKEY_CURRENT_USER, Root, QStringLiteral("CostPerPage"),
                  ui->sbCostPerPage->value());
}

// ---------------------------------------------------------------------------------------------
// Busy indicator

void TfrmTWMain::BeginWork(bool APrinting, const QString& AText, bool ACancelable)
{
    fWorking = true;
    fCancel = false;
    EndWorkTimer->stop();
    ui->imStatus->setPixmap(APrinting ? ui->imStatusPrinter->pixmap() : ui->imStatusGear->pixmap());
    setCursor(Qt::WaitCursor);
    if (!AText.isEmpty() && AText != ui->txtStatusInd->text())
        ui->txtStatusInd->setText(AText);
    ui->LayoutStatusCancel->setVisible(ACancelable);
    ui->btStatusCancel->setEnabled(ACancelable);
    if (fFirstLoaded)
        BeginWorkTimerTimer();
    else
        BeginWorkTimer->start();
}

void TfrmTWMain::BeginWorkTimerTimer()
{
    BeginWorkTimer->stop();
    fLastFocused = QApplication::focusWidget();
    setCursor(Qt::WaitCursor);
    ui->ScrollBox1->setEnabled(false);
    ui->ToolBarTop->setEnabled(false);
    ui->ToolBarBottom->setEnabled(false);
    DisableOutputs();
    LayoutOverlays();
    ui->StatusIndRect->show();
    ui->StatusIndRect->raise();
}

void TfrmTWMain::EndWork()
{
    BeginWorkTimer->stop();
    if (!fWorking)
        return;
    fWorking = false;
    EndWorkTimer->start();
    if (fCloseWhenIdle) {
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (!fHeldJobs.isEmpty() && !fClosing)
        QTimer::singleShot(0, this, &TfrmTWMain::ReadHeldJobs);
}

void TfrmTWMain::EndWorkTimerTimer()
{
    EndWorkTimer->stop();
    ui->ScrollBox1->setEnabled(true);
    ui->ToolBarTop->setEnabled(true);
    ui->ToolBarBottom->setEnabled(true);
    EnableOutputs();
    unsetCursor();
    // Nudging the pointer makes the system take the cursor shape again.
    const QPoint p = QCursor::pos();
    QCursor::setPos(p + QPoint(0, 1));
    QCursor::setPos(p);
    ui->StatusIndRect->hide();
    if (fLastFocused) {
        fLastFocused->setFocus();
        fLastFocused = nullptr;
    }
    WriteDebugLog(QStringLiteral("Status indicator hidden"));
}

void TfrmTWMain::DisableOutputs()
{
    ui->LayoutAction->setEnabled(false);
    ui->LayoutOptions->setEnabled(false);
}

void TfrmTWMain::EnableOutputs()
{
    ui->LayoutAction->setEnabled(true);
    ui->LayoutOptions->setEnabled(true);
}

void TfrmTWMain::btStatusCancelClick()
{
    fCancel = true;
    // The print thread watches its job's own flag.
    if (fPrintJob)
        fPrintJob->Cancel();
    // Closing the window during an upload ends the upload first.
    ProgressCancel();
}

// ---------------------------------------------------------------------------------------------
// Status texts and captions

void TfrmTWMain::SetSavingColor(QLabel* AText, int APercent)
{
    if (!AText)
        return;
    QPalette pal = AText->palette();
    pal.setColor(QPalette::WindowText, SavingColorFor(APercent));
    AText->setPalette(pal);
    // The style sheet's colour would win over the palette.
    AText->setStyleSheet(QStringLiteral("color: %1;").arg(SavingColorFor(APercent).name()));
}

void TfrmTWMain::UpdateStatusTexts()
{
    if (!fPages)
        return;
    // Hidden by choice, not merely because the window is not shown yet.
    const bool duplex = !ui->swDuplex->isHidden() && ui->swDuplex->isChecked();
    const TStatusTexts t = ComputeStatusTexts(fPages->Count(), fPages->ActivePages(),
                                              fPages->PrintCount(), ui->sbCopies->value(), duplex);
    ui->Text3->setText(t.Header);
    ui->txtStatus1->setText(t.Status1);
    ui->txtStatus2->setText(t.Status2);
    LoadImageFromResource(ui->imTree, t.TreeResource);
    ui->imTree->setProperty("treeResource", t.TreeResource);
    ui->imTree->show();
    SetSavingColor(ui->txtStatus2, t.Percent);
    FitMinimumWidth();
}

void TfrmTWMain::FitControlToText(QWidget* AControl)
{
    auto* button = qobject_cast<QAbstractButton*>(AControl);
    auto* label = qobject_cast<QLabel*>(AControl);
    if (!button && !label)
        return;
    const QString text = button ? button->text() : label->text();
    // Room for the check mark or radio circle as well as the text itself.
    const int indicator = button ? AControl->style()->pixelMetric(QStyle::PM_IndicatorWidth) : 0;
    AControl->setMinimumWidth(AControl->fontMetrics().horizontalAdvance(text + QLatin1Char(' '))
                              + 20 + indicator);
}

void TfrmTWMain::RefreshCaptions()
{
    ui->btControlPanel->setText(FormatText(_("%s Control Panel"), {QStringLiteral("Tallowick")}));
    QString instr = ui->LabelInstr1->text();
    const int at = instr.indexOf(QLatin1String("%s"));
    if (at >= 0) {
        instr.replace(at, 2, QStringLiteral("Tallowick"));
        ui->LabelInstr1->setText(instr);
    }
    {
        // The settings button is as wide as its text needs ("Einstellungen" is longer than
        // "Settings"), never narrower than designed; the two links take slots of its width.
        const int width = std::max(kSettingsButtonWidth, ui->btSettings->sizeHint().width());
        ui->btSettings->resize(width, ui->btSettings->height());
        ui->LayoutTopRight->setFixedWidth(3 * width + 12);
    }
    const QRect s = ui->btSettings->geometry();
    ui->lbWebsite->adjustSize();
    ui->lbTutorial->adjustSize();
    ui->lbWebsite->move(s.x() + s.width() + 6 + (s.width() - ui->lbWebsite->width()) / 2,
                        ui->lbWebsite->y());
    ui->lbTutorial->move(s.x() + 2 * s.width() + (s.width() - ui->lbTutorial->width()) / 2,
                         ui->lbTutorial->y());
    BuildToolTips();
    SetupBadges();
    for (QWidget* w : {static_cast<QWidget*>(ui->ckCloseAfterPrint), static_cast<QWidget*>(ui->ckRemoveEmptyPages),
                       static_cast<QWidget*>(ui->ckUpdateCheck), static_cast<QWidget*>(ui->ckBadgeNotification),
                       static_cast<QWidget*>(ui->ckNoDuplexOnePage), static_cast<QWidget*>(ui->ckRespectPrinterDefaults),
                       static_cast<QWidget*>(ui->rbSameWindow), static_cast<QWidget*>(ui->rbSeparateWindow)})
        FitControlToText(w);
    if (ui->cbDefaultPrinter->count() > 0)
        ui->cbDefaultPrinter->setItemText(0, _("(Remember last one used)"));
    for (QWidget* w : {static_cast<QWidget*>(ui->ckAdjustPageSize), static_cast<QWidget*>(ui->ckSavePDFVisible),
                       static_cast<QWidget*>(ui->ckSendEmailVisible), static_cast<QWidget*>(ui->ckSendDropboxVisible),
                       static_cast<QWidget*>(ui->ckSendGoogleDrive), static_cast<QWidget*>(ui->ckCountPdfAsSaving),
                       static_cast<QWidget*>(ui->ckUsageStatistics), static_cast<QWidget*>(ui->ckUseDirect2D),
                       static_cast<QWidget*>(ui->ckDebugLog)})
        FitControlToText(w);
    // An open callout grows with longer texts, as it does when it opens.
    if (ui->SettingsPanel->isVisible()) {
        ui->SettingsPanel->resize(ui->SettingsPanel->sizeHint().expandedTo(QSize(337, 345)));
        LayoutOverlays();
    }
    FitMinimumWidth();
    // The notice again, now in the language just chosen: also when the page it was about has
    // been switched back on since, as long as the notice is still there to read.
    if (!ui->RectangleNotification->isHidden() && fNotificationText) {
        const std::function<QString()> text = fNotificationText;
        ShowTranslatedNotification(text);
    }
}

void TfrmTWMain::FitMinimumWidth()
{
    // The designed smallest width holds the English texts of the bars; a longer language, or a
    // job header with removed pages, widens it so that no text of the bars is cut. A window
    // narrower than that grows with it.
    // A changed label only marks its own layout dirty, not the layouts it is nested in, until
    // the next layout pass: ask them afresh.
    const auto smallest = [](QWidget* ABar) {
        std::function<void(QLayout*)> invalidate = [&invalidate](QLayout* ALayout) {
            for (int i = 0; i < ALayout->count(); ++i)
                if (QLayout* inner = ALayout->itemAt(i)->layout())
                    invalidate(inner);
            ALayout->invalidate();
        };
        if (ABar->layout())
            invalidate(ABar->layout());
        return ABar->minimumSizeHint().width();
    };
    const int need = std::max({kMinimumWindowWidth, smallest(ui->ToolBarBottom), smallest(ui->ToolBarTop)});
    if (minimumWidth() != need)
        setMinimumWidth(need);
}

QString TfrmTWMain::CtrlName() const
{
    // The keyboard's own name of the Ctrl key, as the desktop shows it in shortcuts.
    QString name = QKeySequence(Qt::CTRL | Qt::Key_A).toString(QKeySequence::NativeText);
    name = name.section(QLatin1Char('+'), 0, 0).trimmed();
    return name.isEmpty() ? QStringLiteral("CTRL") : name.left(100);
}

void TfrmTWMain::AddToolTip(QWidget* AControl, const QString& AText)
{
    if (!AControl)
        return;
    AddControlToolTip(this, AControl, AText);
    fHintList << AControl;
}

void TfrmTWMain::RemoveToolTips()
{
    for (const QPointer<QWidget>& w : fHintList)
        if (w)
            RemoveControlToolTip(w);
    fHintList.clear();
}

void TfrmTWMain::BuildToolTips()
{
    RemoveToolTips();
    AddToolTip(ui->imInfo, _("About"));
    AddToolTip(ui->cbPrinter, _("Printer selection"));
    AddToolTip(ui->btPrint, _("Print document to selected printer"));
    AddToolTip(ui->bt1Page, _("One page per sheet"));
    AddToolTip(ui->bt2Pages, _("Two pages per sheet"));
    AddToolTip(ui->bt4Pages, _("Four pages per sheet"));
    AddToolTip(ui->sbCopies, _("Number of copies to print"));
    AddToolTip(ui->swCollate, _("Print multiple copies in sequential order"));
    AddToolTip(ui->cbInkSaving, _("Amount of ink to save by printing in gray"));
    AddToolTip(ui->swGrayscale, _("Print in grayscale instead of color"));
    AddToolTip(ui->swDuplex, _("Print on front and back of sheet (duplex)"));
    AddToolTip(ui->cbFlipOn, _("Flip two-sided pages on long edge, or short edge"));
    AddToolTip(ui->imZoomOut, _("Zoom out"));
    AddToolTip(ui->imZoomIn, _("Zoom in"));
    AddToolTip(ui->imBadges, _("Badges"));
    AddToolTip(ui->imStats, _("Printing Stats"));
    AddToolTip(ui->imEditDocTitle, _("Document title (click to change)"));
    AddToolTip(ui->lbDocTitle, _("Document title (click to change)"));
    const QString ctrl = CtrlName();
    AddToolTip(ui->lbSavePDF, ui->lbSavePDF->text() + QStringLiteral(" (%1+S)").arg(ctrl));
    AddToolTip(ui->lbSendEmail, ui->lbSendEmail->text() + QStringLiteral(" (%1+E)").arg(ctrl));
    AddToolTip(ui->lbSendDropbox, ui->lbSendDropbox->text() + QStringLiteral(" (%1+D)").arg(ctrl));
    AddToolTip(ui->lbSendGoogleDrive,
               ui->lbSendGoogleDrive->text() + QStringLiteral(" (%1+G)").arg(ctrl));
}

void TfrmTWMain::RefreshToolTips()
{
    RemoveToolTips();
    BuildToolTips();
}

void TfrmTWMain::DisplayDocTitle(const QString& ATitle)
{
    ui->lbDocTitle->setText(ATitle);
    ui->lbDocTitle->setProperty("fullTitle", ATitle);
    // The job names its window (the desktop adds the program's name), so that two windows
    // "in a separate window" can be told apart on the task bar.
    setWindowTitle(!fDocumentTitleVisible || ATitle.trimmed().isEmpty()
                       ? QString::fromLatin1(kCaption)
                       : ATitle.simplified());
    if (!fDocumentTitleVisible) {
        ui->lbDocTitle->hide();
        ui->edDocTitle->hide();
        ui->imEditDocTitle->hide();
        return;
    }
    ui->lbDocTitle->show();
    const QWidget* area = ui->LayoutTopClient;
    // The title keeps to the area, so a long one is cut rather than running under the buttons.
    const int maxWidth = std::max(0, area->width() - ui->imEditDocTitle->width() - 16);
    const int textWidth = ui->lbDocTitle->fontMetrics().horizontalAdvance(ATitle) + 8;
    const int w = std::min(textWidth, maxWidth);
    ui->lbDocTitle->setText(ui->lbDocTitle->fontMetrics().elidedText(ATitle, Qt::ElideRight, w));
    ui->lbDocTitle->setProperty("fullTitle", ATitle);
    ui->lbDocTitle->setGeometry((area->width() - w) / 2, (area->height() - 28) / 2, w, 28);
    ui->imEditDocTitle->move(area->width() / 2 - w / 2 - (ui->imEditDocTitle->width() - 2),
                             (area->height() - ui->imEditDocTitle->height()) / 2);
    ui->edDocTitle->setGeometry(8, 6, std::max(0, area->width() - 16), std::max(0, area->height() - 12));
}

QString TfrmTWMain::DocumentTitleText() const
{
    const QVariant full = ui->lbDocTitle->property("fullTitle");
    return full.isValid() ? full.toString() : ui->lbDocTitle->text();
}

void TfrmTWMain::lbDocTitleClick()
{
    CloseEditors();
    if (!fDocumentTitleVisible)
        return;
    ui->edDocTitle->setText(DocumentTitleText());
    ui->edDocTitle->show();
    ui->lbDocTitle->hide();
    ui->imEditDocTitle->hide();
    ui->edDocTitle->setFocus();
}

void TfrmTWMain::edDocTitleExit()
{
    if (!ui->edDocTitle->isVisible())
        return;
    if (ui->edDocTitle->text().isEmpty())
        ui->edDocTitle->setText(_("Untitled"));
    ui->edDocTitle->hide();
    DisplayDocTitle(ui->edDocTitle->text());
    ui->lbDocTitle->show();
    ui->imEditDocTitle->setVisible(fDocumentTitleVisible);
    RefreshToolTips();
}

void TfrmTWMain::ShowNotification(const QString& AText)
{
    fNotificationText = {};
    ui->lbNotification->setText(AText);
    ui->RectangleNotification->show();
    FitNotificationHeight();
}

void TfrmTWMain::ShowTranslatedNotification(std::function<QString()> AText)
{
    if (!AText)
        return;
    ShowNotification(AText());
    fNotificationText = std::move(AText);
}

void TfrmTWMain::FitNotificationHeight()
{
    QLabel* label = ui->lbNotification;
    const int width = std::max(1, label->width());
    const int needed = label->fontMetrics()
                           .boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, label->text())
                           .height();
    const int bar = ui->RectangleNotification->height();
    int h = bar + (needed - label->height()) + 6;
    if (h <= 36)
        h = 36;
    ui->RectangleNotification->setFixedHeight(h);
}

void TfrmTWMain::CloseEditors()
{
    if (ui->btSettings->isChecked() || ui->SettingsPanel->isVisible())
        HideSettingsPanel();
    if (ui->edDocTitle->isVisible())
        edDocTitleExit();
}

void TfrmTWMain::HideSettingsPanel()
{
    ui->btSettings->setChecked(false);
    ui->SettingsPanel->hide();
}

// ---------------------------------------------------------------------------------------------
// Guards, attention and outside programs

bool TfrmTWMain::CheckActivePages()
{
    bool result = false;
    auto log = qScopeGuard([&result] {
        WriteDebugLog(QStringLiteral("CheckOutput = ") + BoolStr(result));
    });
    if (!fPages)
        return result;
    result = fPages->PrintCount() > 0;
    if (!result)
        ShowMessageBox(_("No active pages.") + QStringLiteral("\r\n\r\n")
                           + _("Activate pages to be printed by double-click, or via right-click menu."),
                       TMsgIcon::Information, TMsgButtons::Ok);
    return result;
}

void TfrmTWMain::FlashThisWindow()
{
    QApplication::alert(this);
}

void TfrmTWMain::BringToFront(bool AExchange)
{
    if (fTopMost || isActiveWindow())
        return;
    // The offscreen platform (tests, screenshots) has no window stack to change.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return;
    WriteDebugLog(QStringLiteral("Bring window to front"));
    // Desktop window managers let no program reorder other programs' windows; raising without
    // taking the focus is the nearest to the swap, activating it the nearest to switching to it.
    raise();
    if (!AExchange)
        activateWindow();
}

bool TfrmTWMain::LaunchControlPanel(const QStringList& AParams)
{
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return shell::ShellExecute(ControlPanelProgram(), AParams, folder);
}

bool TfrmTWMain::RunDiagnostics()
{
    const bool started = LaunchControlPanel({QStringLiteral("-check")});
    if (started)
        RegWriteDateTime(reg::HKEY_CURRENT_USER, Root, QStringLiteral("LastDiagnostics"),
                         tw::Now());
    return started;
}

void TfrmTWMain::CheckSisDriver()
{
    // The display driver known to raise floating-point exceptions inside drawing calls.
    if (shell::IsModuleLoaded(QStringLiteral("SISUMD32.dll")))
        KeepFpuMasked = true;
}

TOpenReport TfrmTWMain::OpenReport()
{
    // The opener ends later than the click; the window may be gone by then.
    return [window = QPointer<TfrmTWMain>(this)](const QString& AText) {
        if (window)
            window->ShowMessageBox(AText, TMsgIcon::Warning, TMsgButtons::Ok);
    };
}

void TfrmTWMain::SetMessageBoxHook(TMessageBoxHook AHook)
{
    MessageBoxHook() = std::move(AHook);
}

TMsgResult TfrmTWMain::ShowMessageBox(const QString& AText, TMsgIcon AIcon, TMsgButtons AButtons)
{
    const QString text = ShortenLongLines(AText);
    if (MessageBoxHook())
        return MessageBoxHook()(text, AIcon, AButtons);
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nobody can answer a box on the offscreen platform (demo runs): the text goes to the
        // log and the default answer is taken.
        WriteDebugLog(QStringLiteral("Message: ") + text, true);
        return AButtons == TMsgButtons::YesNo ? TMsgResult::No : TMsgResult::Ok;
    }
    QMessageBox box(AIcon == TMsgIcon::Error      ? QMessageBox::Critical
                    : AIcon == TMsgIcon::Warning  ? QMessageBox::Warning
                    : AIcon == TMsgIcon::Question ? QMessageBox::Question
                                                  : QMessageBox::Information,
                    QString::fromLatin1(kCaption), text,
                    AButtons == TMsgButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                    : AButtons == TMsgButtons::YesNo  ? QMessageBox::Yes | QMessageBox::No
                                                      : QMessageBox::Ok,
                    this);
    // Addresses and paths in a message are there to be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return TMsgResult::Ok;
    case QMessageBox::Yes:
        return TMsgResult::Yes;
    case QMessageBox::No:
        return TMsgResult::No;
    default:
        return TMsgResult::Cancel;
    }
}

void TfrmTWMain::OnClick(QWidget* AControl, std::function<void()> AHandler)
{
    if (!AControl)
        return;
    fClickHandlers.insert(AControl, std::move(AHandler));
    AControl->installEventFilter(this);
}

bool TfrmTWMain::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && fGrid && qobject_cast<QAbstractButton*>(AWatched)) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        if (fGrid->KeyDown(key->key(), key->modifiers(), key->text(), QApplication::focusWidget()))
            return true;
    }
    if (AWatched == ui->edDocTitle && AEvent->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        // Escape commits too; it does not bring the old title back.
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return
            || key->key() == Qt::Key_Enter) {
            edDocTitleExit();
            return true;
        }
    }
    if (AWatched == ui->LayoutTopClient && AEvent->type() == QEvent::Resize)
        if (!ui->lbDocTitle->text().isEmpty() || !DocumentTitleText().isEmpty())
            DisplayDocTitle(DocumentTitleText());
    if (AEvent->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(AEvent);
        const auto it = fClickHandlers.constFind(AWatched);
        if (it != fClickHandlers.constEnd() && mouse->button() == Qt::LeftButton
            && static_cast<QWidget*>(AWatched)->rect().contains(mouse->position().toPoint())) {
            const auto handler = it.value(); // the handler may change the table
            handler();
            return AWatched != ui->ToolBarTop && AWatched != ui->ToolBarBottom
                   && AWatched != ui->ToolBarLeft;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TfrmTWMain::LayoutOverlays()
{
    QWidget* client = ui->ClientArea;
    const auto centre = [client](QWidget* w) {
        w->move(std::max(0, (client->width() - w->width()) / 2),
                std::max(0, (client->height() - w->height()) / 2));
    };
    centre(ui->StatusIndRect);
    {
        // The quick guide keeps its designed 420 x 200 where the grid has the room; in a narrow
        // window it narrows and grows taller, its lines wrapped, rather than run off the edge.
        QWidget* guide = ui->RectInstructions;
        const int width = std::max(200, std::min(kGuideSize.width(), client->width() - 16));
        int height = kGuideSize.height();
        if (guide->layout() && guide->layout()->hasHeightForWidth())
            height = std::max(height, guide->layout()->totalHeightForWidth(width));
        if (guide->size() != QSize(width, height))
            guide->resize(width, height);
    }
    centre(ui->RectInstructions);
    centre(ui->RectNoPrinter);
    ui->LayoutZoom->move(client->width() - ui->LayoutZoom->width() - 20,
                         client->height() - ui->LayoutZoom->height());
    const QRect s = ui->btSettings->geometry();
    const QPoint below = ui->btSettings->mapTo(ui->centralWidget, QPoint(0, s.height()));
    ui->SettingsPanel->move(std::max(0, std::min(below.x(), ui->centralWidget->width()
                                                            - ui->SettingsPanel->width())),
                            below.y() + 4);
}

void TfrmTWMain::AdjustPageGrid(bool AFitColumns)
{
    if (fGrid)
        fGrid->AdjustPageGrid(AFitColumns);
}

void TfrmTWMain::AdjustZoom()
{
    if (fGrid)
        fGrid->AdjustZoom();
}

void TfrmTWMain::keyPressEvent(QKeyEvent* event)
{
    // The grid's rows of the key table (keys that reach the window: no control took them).
    if (fGrid && fGrid->KeyDown(event->key(), event->modifiers(), event->text(), QApplication::focusWidget())) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmTWMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (ui->edDocTitle->isVisible())
        edDocTitleExit();
    if (event->size() != event->oldSize())
        AdjustPageGrid(true);
    LayoutOverlays();
    if (ui->RectangleNotification->isVisible())
        FitNotificationHeight();
}

void TfrmTWMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
    if (event->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
        ui->txtProductName->setText(windowTitle());
        if (fSettings)
            fSettings->Retranslated();
    }
}
