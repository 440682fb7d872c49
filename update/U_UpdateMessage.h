#pragma once
// The message boxes of the update modules; tests answer them through a hook.

#include <QMessageBox>
#include <QString>

#include <functional>

/// A message box of the update modules: owned by AOwner (none when null), captioned ACaption.
/// Tests install a hook that answers instead of the modal box.
QMessageBox::StandardButton UpdateMessageBox(QWidget* AOwner, const QString& ACaption,
                                             const QString& AText, QMessageBox::Icon AIcon,
                                             QMessageBox::StandardButtons AButtons);
using TUpdateMessageHook = std::function<QMessageBox::StandardButton(
    const QString& AText, QMessageBox::Icon AIcon, QMessageBox::StandardButtons AButtons)>;
void SetUpdateMessageHook(TUpdateMessageHook AHook);
