#pragma once
// The request parser of the login listener (U_LoopbackListener): one HTTP/1.x request read from
// the bytes a browser (or anything else on this machine) sent, with the bounds the listener
// keeps: a header of at most LOOPBACK_MAX_HEADER_BYTES, a body of at most LOOPBACK_MAX_BODY_BYTES
// (read and dropped: the redirect carries everything in its address), no chunked bodies.
//
// No state; any thread.

#include <QByteArray>
#include <QMap>
#include <QString>

inline constexpr qsizetype LOOPBACK_MAX_HEADER_BYTES = 8 * 1024;
inline constexpr qsizetype LOOPBACK_MAX_BODY_BYTES = 64 * 1024;

struct TLoopbackRequest {
    QString Method;               // "GET", "POST", ...
    QString Path;                 // the document, decoded, e.g. "/" or "/favicon.ico"
    QMap<QString, QString> Query; // decoded query parameters (the first of each name)
};

/// How far the bytes so far make a request.
enum class TLoopbackParse {
    Incomplete, ///< more bytes are needed (and may still come within the bounds)
    Complete,   ///< a whole request: ARequest is filled, AConsumed says how many bytes it took
    Refused,    ///< no request can come of these bytes: AStatus is the answer to send
};

/// Parses the bytes received on one connection so far. With Refused, AStatus is 400 (malformed),
/// 413 (body too large), 431 (header too large) or 501 (a transfer coding or a method line we
/// do not speak).
TLoopbackParse ParseLoopbackRequest(const QByteArray& AData, TLoopbackRequest& ARequest,
                                    qsizetype& AConsumed, int& AStatus);

/// Percent-decoding of one address piece; with APlusIsSpace (query values) '+' is a blank.
/// Bytes that are not UTF-8 become replacement characters.
QString LoopbackDecode(QByteArrayView APiece, bool APlusIsSpace);
