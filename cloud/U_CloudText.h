#pragma once
// Translated texts of the cloud modules (GNU gettext, the program's "twprinter" domain). For the
// cloud's own sources only: _() here must not meet the window's macro of the same name.

#include <QString>
#include <QStringList>

/// The translation of Msg (UTF-8); Msg itself when there is none.
QString CloudText(const char* Msg);
/// %s and %d take the next argument in order, %% is a percent sign (the catalogue's format).
QString CloudFormat(const QString& Fmt, const QStringList& Args);

#ifndef _
#define _(Msg) CloudText(Msg)
#endif
