#pragma once

#include <QObject>

#include <functional>

namespace velmora {

// Runs `work` later on the thread of `context` (the main thread for every object of ours), after the caller
// has returned; dropped if `context` is destroyed first. Safe to call from any thread.
void runLater(QObject* context, std::function<void()> work);

// The application object, as the context of work that has no other owner.
QObject* mainContext();

} // namespace velmora
