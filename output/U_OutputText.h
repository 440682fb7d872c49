#pragma once
// Translated texts of the output modules (GNU gettext, the program's "twprinter" domain). For the
// output's own sources only: _() here must not meet the window's macro of the same name.

#include <QString>
#include <QStringList>

/// The translation of Msg (UTF-8); Msg itself when there is none.
QString OutputText(const char* Msg);
/// %s and %d take the next argument in order, %% is a percent sign.
QString OutputFormat(const QString& Fmt, const QStringList& Args);

#ifndef _
#define _(Msg) OutputText(Msg)
#endif
