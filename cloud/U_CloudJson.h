#pragma once
// JSON answers of the cloud services, read through Qt's JSON classes.

#include <QJsonObject>
#include <QString>

#include <stdexcept>

/// Raised for an answer that is not the JSON object a caller needs; its text names the
/// problem, never the answer (which may hold a token).
class ECloudError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The answer as a JSON object; ECloudError when it is not one.
QJsonObject ParseJsonObject(const QString& AText);
/// The member's text: a string as it is, a number as its decimal text, '' otherwise.
QString JsonText(const QJsonObject& AObject, const char* AName);
/// The "error_description" member of a JSON error body, '' when there is none.
QString GetErrorDescription(const QByteArray& ABody);
