#include "cloud/U_RedirectListener.h"

#include <mutex>

namespace {

std::mutex gFactoryLock;
TRedirectListenerFactory gFactory;

} // namespace

void SetRedirectListenerFactory(TRedirectListenerFactory AFactory)
{
    std::lock_guard lock(gFactoryLock);
    gFactory = std::move(AFactory);
}

std::unique_ptr<IRedirectListener> CreateRedirectListener()
{
    std::lock_guard lock(gFactoryLock);
    return gFactory ? gFactory() : nullptr;
}
