#include "cloud/U_LoopbackLogin.h"

#include <QMetaObject>
#include <QTimer>

QByteArray LoginResultPage(const QString& AHeadingHtml, const QString& ATextHtml)
{
    return QStringLiteral("<html>\r\n<head>\r\n<title>%1</title>\r\n</head>\r\n<body>\r\n"
                          "<h2>%2</h2>\r\n<p>%3</p>\r\n</body>\r\n</html>\r\n")
        .arg(QStringLiteral("Tallowick Printer").toHtmlEscaped(), AHeadingHtml, ATextHtml)
        .toUtf8();
}

TLoopbackLogin::TLoopbackLogin(QObject* AParent, TPageFunction APages, TEndFunction AOnEnd,
                               std::function<void()> AOnTimeout, int ATimeoutS)
    : QObject(AParent), fPages(std::move(APages)), fOnEnd(std::move(AOnEnd))
{
    fTimeout = new QTimer(this);
    fTimeout->setSingleShot(true);
    fTimeout->setInterval(qMax(1, ATimeoutS) * 1000);
    connect(fTimeout, &QTimer::timeout, this, [OnTimeout = std::move(AOnTimeout)] {
        if (OnTimeout)
            OnTimeout();
    });
    fListener.SetHandler([this](const TLoopbackRequest& r) { return Answer(r); });
}

TLoopbackLogin::~TLoopbackLogin()
{
    // The listener's thread calls into this object: it ends before any member goes.
    fListener.Close();
}

bool TLoopbackLogin::Bind(int AFirstPort)
{
    return fListener.Bind(LoopbackPortSequence(AFirstPort));
}

void TLoopbackLogin::Start(const QString& AState)
{
    {
        std::lock_guard lock(fLock);
        fState = AState;
        fOpen = true;
    }
    fListener.SetExpectedState(AState);
    fTimeout->start();
}

void TLoopbackLogin::End()
{
    {
        std::lock_guard lock(fLock);
        fOpen = false;
    }
    fTimeout->stop();
    fListener.Stop();
}

QString TLoopbackLogin::State() const
{
    std::lock_guard lock(fLock);
    return fState;
}

TLoopbackAnswer TLoopbackLogin::Answer(const TLoopbackRequest& ARequest)
{
    if (ARequest.Method != QLatin1String("GET"))
        return {405, {}};
    bool ownState = false;
    {
        std::lock_guard lock(fLock);
        ownState = !fState.isEmpty() && ARequest.Query.contains(QStringLiteral("state")) &&
                   ARequest.Query.value(QStringLiteral("state")) == fState;
    }
    const TPage page = fPages ? fPages(ARequest, ownState) : TPage{{500, {}}, false};
    if (page.Ends && ownState) {
        bool first = false;
        {
            std::lock_guard lock(fLock);
            first = fOpen;
            fOpen = false;
        }
        if (first) {
            // The window takes it on the main thread; a window gone by then takes nothing.
            QMetaObject::invokeMethod(this, [this, ARequest] {
                if (fOnEnd)
                    fOnEnd(ARequest);
            }, Qt::QueuedConnection);
        }
    }
    return page.Answer;
}
