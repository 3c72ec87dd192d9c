#include "platform/AlertPresenter.hpp"

#include <QLabel>
#include <QMessageBox>

namespace velmora {

namespace {
class MessageBoxPresenter final : public AlertPresenter {
public:
    void showError(const QString& title, const QString& message) override
    {
        // The title is the alert's message and the error its detail; the window's own title is the app's name.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Velmora"), title, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(message);
        // Errors quote paths and tool output: never read as markup.
        if (auto* detail = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            detail->setTextFormat(Qt::PlainText);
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
