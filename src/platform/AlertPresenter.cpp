/*
 * Shows errors in a Qt message box, through one presenter built on first use.
 */
#include "platform/AlertPresenter.hpp"

#include <QMessageBox>

namespace velmora {

namespace {
class MessageBoxPresenter final : public AlertPresenter {
public:
    void showError(const QString& title, const QString& message) override
    {
        QMessageBox box(QMessageBox::Warning, title, message, QMessageBox::Ok);
        // Otherwise Qt guesses the format and may render markup found in a message.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};
} // namespace

AlertPresenter& AlertPresenter::standard()
{
    static MessageBoxPresenter presenter;
    return presenter;
}

} // namespace velmora
