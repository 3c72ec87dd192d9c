/*
 * Queues work on a Qt object's event loop, falling back to the application object and dropping the
 * work when neither exists.
 */
#include "platform/MainQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace velmora {

void runLater(QObject* context, std::function<void()> work)
{
    if (!context)
        context = mainContext();
    if (!context)
        return;
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

QObject* mainContext()
{
    return QCoreApplication::instance();
}

} // namespace velmora
