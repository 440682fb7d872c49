#include "app/U_SettingsNotice.h"

#include "app/U_Translate.h"
#include "foundation/U_CommonFuncs.h"
#include "foundation/U_TWPrinterCommon.h"

QString SettingsStoreNoticeText()
{
    const QString aside = TakeSetAsideSettingsFile();
    if (aside.isEmpty())
        return QString();
    return FormatText(_("The settings file was damaged and could not be read. It has been kept "
                        "as \"%s\", and Tallowick Printer now uses new settings."),
                      {ShortenForMessage(aside)});
}
