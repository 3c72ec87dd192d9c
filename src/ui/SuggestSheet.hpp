#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace velmora {

// Hands a suggestion over to the user's mail application, else to the web-mail compose page with a copy of
// the message on the clipboard. Nothing is sent by the application itself.
namespace Feedback {

// The longest body handed over, in characters; longer ones are cut at a character boundary, so the link stays
// one that every mail application and browser takes.
inline constexpr qsizetype maxBodyLength = 1800;

struct Services {
    // The desktop entry that opens an address of this scheme ("mailto", "https"); nothing when none does.
    std::function<std::optional<QString>(const QString& scheme)> handler;
    // True when the desktop took the address (a mail app or a browser started for it).
    std::function<bool(const QUrl&)> open;
    std::function<void(const QString&)> setClipboard;

    static Services system();
};

QString boundedBody(const QString& body);
// Every query value percent-encoded in full ("+" as %2B, "&" as %26), so it arrives exactly as written.
QUrl mailUrl(const QString& address, const QString& subject, const QString& body);
QUrl composeUrl(const QString& compose, const QString& address, const QString& subject, const QString& body);
QString clipboardText(const QString& address, const QString& subject, const QString& body);

// Where the message went: the mail application, the web-mail compose page in the browser, or nowhere because
// the desktop opened neither (then the message is on the clipboard).
enum class Handoff { mailApp, webMail, notOpened };
Handoff handOff(const QString& subject, const QString& body, const Services& services = Services::system());

// True when the mail application received the message, false when the web-mail fallback was used.
bool send(const QString& subject, const QString& body, const Services& services = Services::system());

} // namespace Feedback

// The sheet that gathers a charm suggestion: four answers, then the hand-off and a word on where it went.
class SuggestSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    explicit SuggestSheet(std::function<void()> dismiss, QWidget* parent = nullptr,
                          Feedback::Services services = Feedback::Services::system());

    static QString subject(const QString& name);
    static QString body(const QString& name, const QString& origin, const QString& meaning, const QString& email);
    // "Send Suggestion" wants a name that is not only spaces and tabs.
    static bool canSend(const QString& name);

    void sendSuggestion();
    std::optional<bool> sent() const { return sent_; }
    std::optional<Feedback::Handoff> handoff() const { return handoff_; }
    static QString confirmationText(Feedback::Handoff handoff);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* originField() const { return origin_; }
    QPlainTextEdit* meaningField() const { return meaning_; }
    QLineEdit* emailField() const { return email_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }
    // Shown only when the hand-off failed: copies the support address.
    QPushButton* copyAddressButton() const { return copyAddress_; }
    QLabel* confirmation() const { return confirmation_; }
    QLabel* envelope() const { return envelope_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> dismiss_;
    Feedback::Services services_;
    std::optional<bool> sent_;
    std::optional<Feedback::Handoff> handoff_;
    QStackedWidget* states_;
    QLineEdit* name_;
    QLineEdit* origin_;
    QPlainTextEdit* meaning_;
    QLineEdit* email_;
    QPushButton* cancel_;
    QPushButton* send_;
    QLabel* confirmation_;
    QLabel* envelope_ = nullptr;
    QPushButton* done_;
    QPushButton* copyAddress_;
};

} // namespace velmora
