#include "cloud/U_CloudJson.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

QJsonObject ParseJsonObject(const QString& AText)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw ECloudError(QStringLiteral("Invalid JSON answer (%1 at offset %2)")
                              .arg(err.errorString())
                              .arg(err.offset)
                              .toStdString());
    if (!doc.isObject())
        throw ECloudError("The answer is not a JSON object");
    return doc.object();
}

QString JsonText(const QJsonObject& AObject, const char* AName)
{
    const QJsonValue v = AObject.value(QLatin1String(AName));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

QString GetErrorDescription(const QByteArray& ABody)
{
    const QJsonDocument doc = QJsonDocument::fromJson(ABody);
    if (!doc.isObject())
        return {};
    return doc.object().value(QLatin1String("error_description")).toString();
}
