#pragma once

#include <QString>

namespace velmora {

// Shows a modal alert for a failed operation the user asked for; returns once it is dismissed.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // `title` says what failed, `message` why (the error of the failed operation).
    virtual void showError(const QString& title, const QString& message) = 0;

    // A modal message box.
    static AlertPresenter& standard();
};

} // namespace velmora
