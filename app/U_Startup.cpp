#include "app/U_Startup.h"

#include "platform/shell/Shell.h"

#include <QDir>
#include <QFileInfo>

bool GlobalUseDirect2D = false;

bool D3D10Available() { return false; }

QString TranslationFolder()
{
    const QString beside = QFileInfo(shell::GetModuleFileName()).absolutePath() + "/locale";
    if (QFileInfo(beside).isDir())
        return beside;
#ifdef TW_SOURCE_DIR
    const QString source = QStringLiteral(TW_SOURCE_DIR "/locale");
    if (QFileInfo(source).isDir())
        return source;
#endif
    return beside;
}
