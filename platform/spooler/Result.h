#pragma once
// The outcome of a spooler call: ok, or the code and text of what failed, captured right after
// the failing call.

#include <QString>

namespace spooler {

struct Result {
    /// 0 when the call succeeded; else the IPP status (ipp_status_t) of the failed CUPS call,
    /// or -1 for a failure on our side (file, painter, bad argument).
    int code = 0;
    /// What failed and why, for logs and message boxes; empty when ok.
    QString message;

    bool ok() const { return code == 0; }
    explicit operator bool() const { return ok(); }

    static Result Ok() { return {}; }
    static Result Fail(const QString& message) { return {-1, message}; }
    /// The error libcups recorded for this thread's last call, prefixed by what was being done.
    /// Call it right after the failing call: the next call of this thread overwrites the text.
    static Result FromCups(const QString& what);
};

} // namespace spooler
