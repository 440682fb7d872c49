#pragma once
// Translated texts of the statistics and badge windows (GNU gettext, the program's "twprinter"
// domain). For stats/ sources only: _() here must not meet the window's macro of the same name.

#include <QString>
#include <QStringList>

/// The translation of Msg (UTF-8); Msg itself when there is none.
QString StatsText(const char* Msg);
/// %s and %d take the next argument in order, %% is a percent sign; a translation with fewer or
/// more placeholders than arguments never reads past them.
QString StatsFormat(const QString& Fmt, const QStringList& Args);

#ifndef _
#define _(Msg) StatsText(Msg)
#endif
