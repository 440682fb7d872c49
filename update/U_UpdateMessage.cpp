#include "update/U_UpdateMessage.h"

namespace {
TUpdateMessageHook MessageHook;
}

QMessageBox::StandardButton UpdateMessageBox(QWidget* AOwner, const QString& ACaption,
                                             const QString& AText, QMessageBox::Icon AIcon,
                                             QMessageBox::StandardButtons AButtons)
{
    if (MessageHook)
        return MessageHook(AText, AIcon, AButtons);
    QMessageBox box(AIcon, ACaption, AText, AButtons, AOwner);
    if (!AOwner)
        box.setWindowModality(Qt::ApplicationModal);
    return QMessageBox::StandardButton(box.exec());
}

void SetUpdateMessageHook(TUpdateMessageHook AHook)
{
    MessageHook = std::move(AHook);
}
