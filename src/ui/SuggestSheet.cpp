#include "ui/SuggestSheet.hpp"

#include "platform/Graphemes.hpp"
#include "services/CharmAssetProvider.hpp"
#include "ui/Brand.hpp"
#include "ui/PanelButton.hpp"
#include "velmora/BuildConfig.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace velmora {

namespace Feedback {

namespace {

QByteArray encoded(const QString& value)
{
    // Only the unreserved characters stay as they are.
    return QUrl::toPercentEncoding(value);
}

// Joins the items onto an already encoded base, so view=cm and fs=1 give "?view=cm&fs=1". Names
// are appended as they are and must need no escaping; only values are encoded. The base must not
// carry a query of its own, because the question mark is added unconditionally.
QUrl withQuery(QByteArray base, const QList<std::pair<const char*, QString>>& items)
{
    base += '?';
    bool first = true;
    for (const auto& [name, value] : items) {
        if (!first)
            base += '&';
        first = false;
        base += name;
        base += '=';
        base += encoded(value);
    }
    // The bytes are already percent-encoded, so they are parsed strictly instead of being
    // repaired. Malformed input gives an invalid URL, which send() checks for on the mail link.
    return QUrl::fromEncoded(base, QUrl::StrictMode);
}

} // namespace

Services Services::system()
{
    Services s;
    s.handler = [](const QString& scheme) -> std::optional<QString> {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (tool.isEmpty())
            return std::nullopt;
        QProcess process;
        process.start(
            tool, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
        if (!process.waitForFinished(2000) || process.exitCode() != 0) {
            process.kill();
            return std::nullopt;
        }
        const QString entry = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        if (entry.isEmpty())
            return std::nullopt;
        return entry;
    };
    s.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.setClipboard = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    };
    return s;
}

QString boundedBody(const QString& body)
{
    if (body.size() <= maxBodyLength)
        return body;
    // Lengths here are UTF-16 units, while one visible character may take several. If an emoji
    // fills units 1799 and 1800, position 1800 falls inside it, so the finder steps back and the
    // cut is made at 1799, leaving the emoji out whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, body);
    finder.setPosition(maxBodyLength);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return body.left(std::max<qsizetype>(0, finder.position()));
}

QUrl mailUrl(const QString& address, const QString& subject, const QString& body)
{
    // Encoding also escapes the at sign, which a mailto address may carry literally, so it is put
    // back. Only the body is bounded; the subject goes in at full length.
    return withQuery("mailto:" + encoded(address).replace("%40", "@"),
                     {{"subject", subject}, {"body", boundedBody(body)}});
}

QUrl composeUrl(const QString& compose, const QString& address, const QString& subject, const QString& body)
{
    // Any query or fragment on the configured address is dropped, since withQuery() starts a new
    // query at the end of the base.
    QByteArray base = QUrl(compose).toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    return withQuery(base, {{"view", QStringLiteral("cm")},
                            {"fs", QStringLiteral("1")},
                            {"to", address},
                            {"su", subject},
                            {"body", boundedBody(body)}});
}

// Takes the body uncut, unlike the two links, so a long message is still complete on the
// clipboard.
QString clipboardText(const QString& address, const QString& subject, const QString& body)
{
    return QStringLiteral("To: ") + address + QStringLiteral("\nSubject: ") + subject + QStringLiteral("\n\n") + body;
}

Handoff handOff(const QString& subject, const QString& body, const Services& services)
{
    const QString address = QString::fromUtf8(build::supportMail);
    const QUrl mail = mailUrl(address, subject, body);
    const std::optional<QString> mailer = services.handler ? services.handler(QStringLiteral("mailto")) : std::nullopt;
    const std::optional<QString> browser = services.handler ? services.handler(QStringLiteral("https")) : std::nullopt;
    if (mail.isValid() && mailer && (!browser || *browser != *mailer)) {
        if (services.open && services.open(mail))
            return Handoff::mailApp;
        // Nothing started: the message is kept on the clipboard rather than lost.
        if (services.setClipboard)
            services.setClipboard(clipboardText(address, subject, body));
        return Handoff::notOpened;
    }
    if (services.setClipboard)
        services.setClipboard(clipboardText(address, subject, body));
    if (services.open && services.open(composeUrl(QString::fromUtf8(build::webmailCompose), address, subject, body)))
        return Handoff::webMail;
    return Handoff::notOpened;
}

bool send(const QString& subject, const QString& body, const Services& services)
{
    return handOff(subject, body, services) == Handoff::mailApp;
}

} // namespace Feedback

QString SuggestSheet::subject(const QString& name)
{
    return QStringLiteral("Charm suggestion: ") + name;
}

QString SuggestSheet::body(const QString& name, const QString& origin, const QString& meaning, const QString& email)
{
    return QStringLiteral("Charm: ") + name + QStringLiteral("\nFrom: ") + origin + QStringLiteral("\nMeaning: ")
           + meaning + QStringLiteral("\nReply to: ") + (email.isEmpty() ? QStringLiteral("no reply needed") : email);
}

// An empty name falls through the loop and is refused; a single character other than space or tab
// is enough.
bool SuggestSheet::canSend(const QString& name)
{
    for (QChar c : name)
        if (c != u' ' && c != u'\t')
            return true;
    return false;
}

SuggestSheet::SuggestSheet(std::function<void()> dismiss, QWidget* parent, Feedback::Services services)
    : QWidget(parent), dismiss_(std::move(dismiss)), services_(std::move(services)), states_(new QStackedWidget),
      name_(new QLineEdit), origin_(new QLineEdit), meaning_(new QPlainTextEdit), email_(new QLineEdit),
      cancel_(formButton(tr("Cancel"))), send_(formButton(tr("Send Suggestion"), PanelButton::Kind::prominent)),
      confirmation_(new QLabel), done_(formButton(tr("Done"), PanelButton::Kind::prominent)),
      copyAddress_(formButton(tr("Copy Address")))
{
    setObjectName(QStringLiteral("SuggestSheet"));
    setFixedWidth(sheetWidth);
    setPalette(Brand::widgetPalette(Brand::scheme()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel(tr("Suggest a charm"));
    title->setFont(serifFont(24));
    column->addWidget(title);
    column->addWidget(states_);

    auto* editing = new QWidget;
    auto* form = new QVBoxLayout(editing);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    auto* intro = new QLabel(tr("Missing a charm from your tradition? Tell us about it. Every new charm is original "
                                "art, made with care for where it comes from."));
    intro->setWordWrap(true);
    intro->setForegroundRole(QPalette::PlaceholderText);
    form->addWidget(intro);
    auto* fields = new QFormLayout;
    name_->setPlaceholderText(tr("For example, a dreamcatcher"));
    origin_->setPlaceholderText(tr("Country, culture or tradition"));
    meaning_->setPlaceholderText(tr("How it's used, and what it brings"));
    const int line = meaning_->fontMetrics().lineSpacing();
    meaning_->setMinimumHeight(3 * line + 12);
    meaning_->setMaximumHeight(6 * line + 12);
    meaning_->setTabChangesFocus(true);
    email_->setPlaceholderText(tr("Optional, if you'd like a reply"));
    fields->addRow(tr("Charm"), name_);
    fields->addRow(tr("Where it's from"), origin_);
    fields->addRow(tr("What it means"), meaning_);
    fields->addRow(tr("Your email"), email_);
    form->addLayout(fields);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    // Return belongs to the default button of the shown state whatever has the focus (keyPressEvent), so no
    // button takes the default over by being focused.
    for (QPushButton* button : {cancel_, send_, done_})
        button->setAutoDefault(false);
    buttons->addWidget(cancel_);
    send_->setDefault(true);
    send_->setEnabled(false);
    buttons->addWidget(send_);
    form->addLayout(buttons);
    states_->addWidget(editing);

    auto* confirmed = new QWidget;
    auto* done = new QVBoxLayout(confirmed);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(16);
    confirmation_->setWordWrap(true);
    confirmation_->setTextFormat(Qt::PlainText);
    auto* message = new QHBoxLayout;
    message->setSpacing(10);
    envelope_ = new QLabel;
    envelope_->setObjectName(QStringLiteral("envelope"));
    envelope_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    message->addWidget(envelope_, 0, Qt::AlignTop);
    message->addWidget(confirmation_, 1);
    done->addLayout(message);
    auto* doneRow = new QHBoxLayout;
    copyAddress_->setAutoDefault(false);
    copyAddress_->hide();
    doneRow->addWidget(copyAddress_);
    doneRow->addStretch(1);
    done_->setDefault(true);
    doneRow->addWidget(done_);
    done->addLayout(doneRow);
    states_->addWidget(confirmed);

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { send_->setEnabled(canSend(text)); });
    connect(send_, &QPushButton::clicked, this, &SuggestSheet::sendSuggestion);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    connect(copyAddress_, &QPushButton::clicked, this, [this] {
        if (services_.setClipboard)
            services_.setClipboard(QString::fromUtf8(build::supportMail));
    });
    connect(done_, &QPushButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
}

QString SuggestSheet::confirmationText(Feedback::Handoff handoff)
{
    switch (handoff) {
    case Feedback::Handoff::mailApp:
        return tr("Your mail app is open with your suggestion. Just press Send.");
    case Feedback::Handoff::webMail:
        return tr("Gmail is open in your browser with your suggestion ready. Just press Send. "
                  "It's also on your clipboard if you use another email service.");
    case Feedback::Handoff::notOpened:
        break;
    }
    return tr("Neither a mail app nor a browser could be opened. Your suggestion is on your clipboard: paste it "
              "into a new email to %1.")
        .arg(QString::fromUtf8(build::supportMail));
}

void SuggestSheet::sendSuggestion()
{
    if (sent_ || !canSend(name_->text()))
        return;
    handoff_ =
        Feedback::handOff(subject(name_->text()),
                          body(name_->text(), origin_->text(), meaning_->toPlainText(), email_->text()), services_);
    sent_ = *handoff_ == Feedback::Handoff::mailApp;
    confirmation_->setText(confirmationText(*handoff_));
    // The address can be selected and copied when it is the only way left to write.
    const bool failed = *handoff_ == Feedback::Handoff::notOpened;
    confirmation_->setTextInteractionFlags(failed ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                                  : Qt::NoTextInteraction);
    copyAddress_->setVisible(failed);
    envelope_->setPixmap(QPixmap::fromImage(
        CharmAssetProvider::symbolImage(QStringLiteral("envelope.badge"), 20, Brand::rose(), devicePixelRatioF())));
    // The sheet fits the short confirmation rather than keeping the form's height: the form leaves the stack
    // (its fields stay, hidden), since a stack is as tall as its tallest page.
    QWidget* form = states_->widget(0);
    states_->setCurrentIndex(1);
    states_->removeWidget(form);
    form->hide();
    done_->setFocus();
}

void SuggestSheet::keyPressEvent(QKeyEvent* event)
{
    // The keys of the sheet stop here, so the dialog around it never acts on them itself.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!sent_)
            sendSuggestion();
        else if (dismiss_)
            dismiss_();
        event->accept();
        return;
    case Qt::Key_Escape:
        // Escape is Cancel's key while the form shows; the confirmation ends only with Done.
        if (!sent_ && dismiss_)
            dismiss_();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// A plain QWidget subclass used as a child does not fill its own background, so the window colour
// of the sheet's palette is painted here.
void SuggestSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
}

} // namespace velmora
