#include "update/U_UpdateText.h"

#include <QApplication>

#include <libintl.h>

namespace {
TUpdateMessageHook MessageHook;
}

QString UpdateText(const char* Msg)
{
    return QString::fromUtf8(dgettext("twprinter", Msg));
}

QString UpdateFormat(const QString& Fmt, const QStringList& Args)
{
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < Fmt.size(); ++i) {
        const QChar c = Fmt[i];
        if (c == '%' && i + 1 < Fmt.size()) {
            const QChar k = Fmt[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd') {
                out += next < Args.size() ? Args[next] : QString();
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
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
