#pragma once
// Fixtures for tests of the main window; only tests that link tw_app include this.

#include "app/F_TWMain.h"
#include "app/U_Translate.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"
#include "support/Guards.h"
#include "support/TestEnv.h"

#include <QStringList>

namespace tw::test {

/// Answers the window's message boxes through AHook for as long as it lives.
struct TMessageBoxGuard : THookGuard<TfrmTWMain::TMessageBoxHook> {
    explicit TMessageBoxGuard(TfrmTWMain::TMessageBoxHook AHook)
        : THookGuard(&TfrmTWMain::SetMessageBoxHook, std::move(AHook))
    {
    }
};

/// Answers every message box of the window with OK and keeps its texts, for as long as it lives.
struct Messages {
    QStringList texts;
    TMessageBoxGuard hook{[this](const QString& t, TMsgIcon, TMsgButtons) {
        texts << t;
        return TMsgResult::Ok;
    }};
};

/// The modules the window needs, started as the program starts them, with the built translations.
inline void StartWindowModules()
{
    U_TWFolders_Initialize();
    U_TWPrinterCommon_Initialize();
    InitTranslation(binPath(QStringLiteral("locale")));
}

/// StartWindowModules once per test program, with no print server to reach: the window must
/// behave the same on a machine that has one.
inline void StartWindowModulesWithoutCups()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    qputenv("CUPS_SERVER", (TestHome::root() + QStringLiteral("/no-cups.sock")).toUtf8());
    StartWindowModules();
}

} // namespace tw::test
