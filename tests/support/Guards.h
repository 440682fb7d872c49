#pragma once
// Guards for what a test changes in the whole process: a hook that answers the program's
// message boxes or dialogs, an environment variable. Each puts things back when it goes out of
// scope, so a failed ASSERT that leaves the test early cannot hand the change on to the next
// test of a shuffled run.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <type_traits>
#include <utility>

namespace tw::test {

/// Sets a process-wide hook through its setter (SetMessageBoxHook, SetUpdateMessageHook, ...)
/// for as long as it lives, then sets an empty hook.
template <typename Hook>
class THookGuard {
public:
    THookGuard(void (*ASet)(Hook), std::type_identity_t<Hook> AHook) : fSet(ASet)
    {
        fSet(std::move(AHook));
    }
    ~THookGuard() { fSet(Hook{}); }
    THookGuard(const THookGuard&) = delete;
    THookGuard& operator=(const THookGuard&) = delete;

private:
    void (*fSet)(Hook);
};

/// Sets (or, with no value, unsets) an environment variable for as long as it lives, then
/// gives it back the value it had, or unsets it when it had none.
class TEnvGuard {
public:
    TEnvGuard(const char* AName, std::optional<QByteArray> AValue) : fName(AName)
    {
        if (qEnvironmentVariableIsSet(AName))
            fPrevious = qgetenv(AName);
        Set(AValue);
    }
    ~TEnvGuard() { Set(fPrevious); }
    TEnvGuard(const TEnvGuard&) = delete;
    TEnvGuard& operator=(const TEnvGuard&) = delete;

    /// Changes the value again; the destructor still restores the one from before the guard.
    void Set(const std::optional<QByteArray>& AValue) const
    {
        if (AValue)
            qputenv(fName, *AValue);
        else
            qunsetenv(fName);
    }

private:
    const char* fName;
    std::optional<QByteArray> fPrevious;
};

} // namespace tw::test
