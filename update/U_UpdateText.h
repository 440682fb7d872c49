#pragma once
// Translated texts and message boxes of the update modules (GNU gettext, the program's
// "twprinter" domain). For the update sources only: _() here must not meet the window's macro of
// the same name.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

/// The translation of Msg (UTF-8); Msg itself when there is none.
QString UpdateText(const char* Msg);
/// %s and %d take the next argument in order, %% is a percent sign.
QString UpdateFormat(const QString& Fmt, const QStringList& Args);

/// A message box of the update modules: owned by AOwner (none when null), captioned ACaption.
/// Tests install a hook that answers instead of the modal box.
QMessageBox::StandardButton UpdateMessageBox(QWidget* AOwner, const QString& ACaption,
                                             const QString& AText, QMessageBox::Icon AIcon,
                                             QMessageBox::StandardButtons AButtons);
using TUpdateMessageHook = std::function<QMessageBox::StandardButton(
    const QString& AText, QMessageBox::Icon AIcon, QMessageBox::StandardButtons AButtons)>;
void SetUpdateMessageHook(TUpdateMessageHook AHook);

#ifndef _
#define _(Msg) UpdateText(Msg)
#endif
