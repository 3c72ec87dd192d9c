#include "ui/GeneralPage.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NotificationBus.hpp"
#include "services/UpdateService.hpp"
#include "support/EnvironmentValue.hpp"
#include "support/FullDisk.hpp"
#include "support/TestAppModel.hpp"
#include "support/UpdateFixture.hpp"
#include "ui/Brand.hpp"
#include "ui/FormSection.hpp"
#include "ui/ToggleSwitch.hpp"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

namespace {

// Runs several passes because handling one queued event can queue another, which a single pass
// might leave waiting.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QStringList rows(const QComboBox* picker)
{
    QStringList out;
    for (int i = 0; i < picker->count(); ++i)
        out << picker->itemText(i);
    return out;
}

// Refuses every change, as a read-only autostart folder would.
class RefusingLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return false; }
    // Returns false and fills in the error, which the page's test expects to meet again in the
    // alert.
    bool setEnabled(bool, QString* error) override
    {
        *error = "Permission denied";
        return false;
    }
};

// Keeps only the detail text, where the refusal's reason ends up; the title is dropped.
class CountingAlerts final : public AlertPresenter {
public:
    void showError(const QString&, const QString& detail) override { shown << detail; }
    QStringList shown;
};

} // namespace

TEST(GeneralPageTest, SwitchesFollowTheStoreAndTheAutostartFile)
{
    QTemporaryDir dir;
    AutostartLoginItem login(dir.filePath("autostart/velmora.desktop"), "/opt/Velmora App/velmora");
    test::TestAppModel::Setup setup;
    setup.login = &login;
    test::TestAppModel env(setup);
    ASSERT_TRUE(env.isValid());
    AppModel& model = env.model();
    test::UpdateFixture f;
    auto updates = f.makeService(nullptr);
    GeneralPage page(model, *updates, env.bus());
    QStringList posted;
    QObject::connect(&env.bus(), &NotificationBus::posted, &page,
                     [&](Notification n) { posted << notificationName(n); });
    page.show();
    settle();

    EXPECT_FALSE(page.launchSwitch()->isOn());
    page.launchSwitch()->click();
    settle();
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(page.launchSwitch()->isOn());
    EXPECT_TRUE(QFile::exists(login.entryPath()));
    // An entry switched off by the desktop counts as off once read again.
    {
        QFile file(login.entryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll().replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false");
        file.resize(0);
        file.write(text);
    }
    EXPECT_FALSE(login.isEnabled());
    page.launchSwitch()->click();
    settle();
    EXPECT_FALSE(page.launchSwitch()->isOn());
    EXPECT_FALSE(QFile::exists(login.entryPath()));

    // Each switch shows the store and writes it; "Show charm" only asks.
    const struct {
        ToggleSwitch* toggle;
        std::function<bool()> value;
    } switches[] = {
        {page.besideClockSwitch(), [&] { return model.anchorBesideClock(); }},
        {page.behindWindowsSwitch(), [&] { return model.behindWindows(); }},
        {page.soundSwitch(), [&] { return model.soundEnabled(); }},
    };
    // The clock the charm hangs beside is on the desktop's panel here.
    EXPECT_EQ(page.besideClockSwitch()->accessibleName(), "Keep the charm beside the panel clock");
    for (QLabel* label : page.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("menu-bar", Qt::CaseInsensitive)) << qPrintable(label->text());
    for (const auto& s : switches) {
        const bool before = s.value();
        EXPECT_EQ(s.toggle->isOn(), before);
        s.toggle->click();
        settle();
        EXPECT_EQ(s.value(), !before);
        EXPECT_EQ(s.toggle->isOn(), !before);
    }
    model.setCharmVisible(false);
    settle();
    EXPECT_FALSE(page.showCharmSwitch()->isOn());
    posted.clear();
    page.showCharmSwitch()->click();
    page.showCharmSwitch()->click();
    settle();
    EXPECT_EQ(posted, (QStringList{"toggleCharmVisibility", "toggleCharmVisibility"}));
    EXPECT_FALSE(page.showCharmSwitch()->isOn()) << "on only once the store says so";
    model.setCharmVisible(true);
    settle();
    EXPECT_TRUE(page.showCharmSwitch()->isOn());
    posted.clear();
    page.ritualButton()->click();
    EXPECT_EQ(posted, QStringList{"performCharmRitual"});
}

TEST(GeneralPageTest, RefusedLaunchAtLoginShowsOff)
{
    RefusingLoginItem login;
    CountingAlerts alerts;
    test::TestAppModel::Setup setup;
    setup.login = &login;
    setup.alerts = &alerts;
    test::TestAppModel env(setup);
    test::UpdateFixture f;
    auto updates = f.makeService(nullptr);
    GeneralPage page(env.model(), *updates, env.bus());
    page.show();
    page.launchSwitch()->click();
    settle();
    EXPECT_FALSE(page.launchSwitch()->isOn());
    EXPECT_EQ(alerts.shown, QStringList{"Permission denied"});
}

TEST(GeneralPageTest, KeyPickersChangeTheHotKeysAtOnce)
{
    test::TestAppModel env;
    test::UpdateFixture f;
    auto updates = f.makeService(nullptr);
    AppModel& model = env.model();
    GeneralPage page(model, *updates, env.bus());
    int regrabs = 0;
    QObject::connect(&env.bus(), &NotificationBus::shortcutPreferenceDidChange, &page, [&] { ++regrabs; });
    page.show();
    settle();
    // The modifiers in the words of the key rows below them and of the tray.
    EXPECT_EQ(rows(page.modifierPicker()), (QStringList{"Ctrl", "Alt", "Super", "Shift+Ctrl"}));
    EXPECT_EQ(page.modifierPicker()->currentText(), "Shift+Ctrl");
    for (ShortcutModifier m : allShortcutModifiers())
        for (ShortcutKey k : allShortcutKeys())
            EXPECT_EQ(keyLabel(k, m), displayName(m) + "+" + rawValue(k));
    EXPECT_EQ(rows(page.togglePicker()),
              (QStringList{"Shift+Ctrl+D", "Shift+Ctrl+B", "Shift+Ctrl+L", "Shift+Ctrl+K", "Shift+Ctrl+Space"}));
    EXPECT_EQ(rows(page.ritualPicker()),
              (QStringList{"Shift+Ctrl+S", "Shift+Ctrl+B", "Shift+Ctrl+L", "Shift+Ctrl+K", "Shift+Ctrl+Space"}));
    EXPECT_EQ(page.togglePicker()->currentText(), "Shift+Ctrl+D");

    emit page.togglePicker()->activated(page.togglePicker()->findData("K"));
    settle();
    EXPECT_EQ(model.toggleShortcutKey(), ShortcutKey::k);
    EXPECT_EQ(regrabs, 1);
    EXPECT_EQ(rows(page.ritualPicker()),
              (QStringList{"Shift+Ctrl+D", "Shift+Ctrl+S", "Shift+Ctrl+B", "Shift+Ctrl+L", "Shift+Ctrl+Space"}));
    EXPECT_EQ(rows(page.togglePicker()),
              (QStringList{"Shift+Ctrl+D", "Shift+Ctrl+B", "Shift+Ctrl+L", "Shift+Ctrl+K", "Shift+Ctrl+Space"}));

    emit page.modifierPicker()->activated(page.modifierPicker()->findData("Command"));
    settle();
    EXPECT_EQ(model.shortcutModifier(), ShortcutModifier::command);
    EXPECT_EQ(regrabs, 2);
    EXPECT_EQ(rows(page.togglePicker()).last(), "Super+Space");
    EXPECT_EQ(page.togglePicker()->currentText(), "Super+K");
    emit page.ritualPicker()->activated(page.ritualPicker()->findData("Space"));
    settle();
    EXPECT_EQ(model.ritualShortcutKey(), ShortcutKey::space);
    EXPECT_EQ(regrabs, 3);
}

TEST(GeneralPageTest, UpdateButtonFollowsTheUpdater)
{
    test::TestAppModel env;
    test::UpdateFixture f;
    auto updates = f.makeService(nullptr);
    auto page = std::make_unique<GeneralPage>(env.model(), *updates, env.bus());
    page->show();
    settle();
    EXPECT_EQ(page->versionLabel()->text(), updates->current());
    EXPECT_EQ(page->updateButton()->text(), "Check for Updates");
    EXPECT_TRUE(page->updateButton()->isEnabled());

    // Only a feed that was read says the latest version is installed; no connection, no feed or an unreadable
    // one say that the check could not be made.
    const QString couldNot = "Couldn't check for updates. Check your internet connection and try again.";
    const struct {
        const char* what;
        test::TestHttpServer::Response response;
        QString status;
    } checks[] = {
        {"a feed without a newer release", {200, "{\"version\": 1}"}, "You have the latest version."},
        {"no feed", {404, {}}, couldNot},
        {"not a feed", {200, "<html>"}, couldNot},
        {"a connection that stops", {200, QByteArray(64, 'x'), 0, true}, couldNot},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.what);
        f.server.serve("/updates.json", c.response);
        page->statusLabel()->clear();
        page->updateButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->statusLabel()->text().isEmpty(); }, 5000));
        EXPECT_EQ(page->statusLabel()->text(), c.status);
    }

    // Leaving and coming back clears it; a check that ends after that writes nothing.
    f.server.serve("/updates.json", test::TestHttpServer::Response{404, {}, 300});
    page->updateButton()->click();
    page->hide();
    page->show();
    EXPECT_TRUE(page->statusLabel()->text().isEmpty());
    QTest::qWait(600); // past the late answer: it must write nothing
    EXPECT_TRUE(page->statusLabel()->text().isEmpty());

    // A check that ends after the page is gone reaches no page.
    page->updateButton()->click();
    page.reset();
    QTest::qWait(600); // past the late answer, which must reach nothing

    page = std::make_unique<GeneralPage>(env.model(), *updates, env.bus());
    page->show();
    const QByteArray archive = f.packedApp("2.0");
    f.serveFeed(f.entryFor(archive, "2.0"));
    page->updateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->updateButton()->text() == "Update to 2.0"; }, 5000));
    EXPECT_TRUE(page->updateButton()->isEnabled());
    EXPECT_TRUE(page->statusLabel()->text().isEmpty());
    EXPECT_EQ(generalUpdateButton(QString("2.0"), true).title, "Updating…");
    EXPECT_FALSE(generalUpdateButton(QString("2.0"), true).enabled);
}

// A failed install says why beside the button, in the user's words, with a real install over HTTPS behind each:
// it stays when the page is left and shown again, and goes with the next check. Pictures of each in both schemes.
TEST(GeneralPageTest, AFailedInstallSaysWhyUntilTheNextCheck)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR") + "/test-artifacts";
    ASSERT_TRUE(QDir().mkpath(folder));
    const test::SmallDisk disk(2 * 1024 * 1024);
    ASSERT_TRUE(disk.isMounted()) << "mounting a tmpfs needs CAP_SYS_ADMIN";
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"no-connection", "Couldn't download the update. Check your internet connection and try again."},
        {"server-error", "Couldn't download the update: the server didn't send it. Try again later."},
        {"not-verified", "The update could not be verified and was not installed."},
        {"no-room", "The update was not installed: there is no room left on the disk."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestAppModel env;
        test::UpdateFixture f(test::UpdateFixture::Transport::https);
        const QByteArray archive = f.packedApp("2.0");
        QJsonObject entry = f.entryFor(archive, "2.0");
        f.server.serve("/Velmora.tar.xz", archive);
        const QString kind = c.name;
        QTcpServer gone;
        const test::TestSigningKey theirs;
        if (kind == "no-connection") {
            ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
            entry["url"] = QStringLiteral("https://localhost:%1/Velmora.tar.xz").arg(gone.serverPort());
            gone.close();
        } else if (kind == "server-error") {
            f.server.serve("/Velmora.tar.xz", test::TestHttpServer::Response{503, "busy"});
        } else if (kind == "not-verified") {
            entry = f.entryFor(archive, "2.0", "Velmora.tar.xz", &theirs);
        } else {
            f.setup.appFolder = test::makeTestApp(disk.path(), "1.0", f.marker);
            disk.fill();
        }
        f.serveFeed(entry);
        auto updates = f.makeService(nullptr);
        auto page = std::make_unique<GeneralPage>(env.model(), *updates, env.bus());
        page->resize(560, 980);
        page->show();
        page->updateButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->updateButton()->text() == "Update to 2.0"; }, 5000));
        EXPECT_TRUE(page->statusLabel()->text().isEmpty());

        QSignalSpy ended(updates.get(), &UpdateService::installEnded);
        page->updateButton()->click();
        ASSERT_TRUE(ended.wait(20'000));
        settle();
        EXPECT_EQ(page->statusLabel()->text(), c.text);
        EXPECT_EQ(page->updateButton()->text(), "Update to 2.0");
        EXPECT_TRUE(page->updateButton()->isEnabled());
        page->hide();
        page->show();
        settle();
        EXPECT_EQ(page->statusLabel()->text(), c.text) << "it stays until the next check";

        for (const char* scheme : {"light", "dark"}) {
            test::EnvironmentValue forced("VELMORA_COLOR_SCHEME", scheme);
            DesktopAppearance::shared().refresh();
            page->setPalette(Brand::widgetPalette(Brand::scheme()));
            page->setAutoFillBackground(true);
            settle();
            // The whole reason shows: nothing is cut off beside the button.
            QLabel* status = page->statusLabel();
            EXPECT_GE(status->height(), status->heightForWidth(status->width())) << scheme;
            for (const int scale : {1, 2}) {
                QImage image(page->size() * scale, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                page->render(&image);
                EXPECT_TRUE(image.save(folder + QString("/general-update-%1-%2-%3x.png").arg(kind, scheme).arg(scale)));
            }
        }
        DesktopAppearance::shared().refresh();

        ASSERT_TRUE(f.checkNow(*updates));
        settle();
        EXPECT_TRUE(page->statusLabel()->text().isEmpty()) << "the next check clears it";
        QFile::remove(disk.path() + "/filler");
    }
}

// The form: four sections inset 20 points, each a header over a card of rows with no footer; each row its text
// at the card's leading edge and its control at the trailing edge, the pickers at their fixed widths.
TEST(GeneralPageTest, TheFormsSectionsRowsAndControlsSitWhereTheyBelong)
{
    test::TestAppModel env;
    test::UpdateFixture f;
    auto updates = f.makeService(nullptr);
    GeneralPage page(env.model(), *updates, env.bus());
    page.resize(640, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    settle();

    QList<FormSection*> sections = page.findChildren<FormSection*>();
    std::sort(sections.begin(), sections.end(), [](FormSection* a, FormSection* b) { return a->y() < b->y(); });
    QStringList headers;
    for (FormSection* s : std::as_const(sections))
        headers << s->header()->text();
    EXPECT_EQ(headers, (QStringList{"Charm", "Keyboard shortcuts", "Startup", "Updates"}));
    const auto in = [&](const QWidget* w) { return QRect(w->mapTo(&page, QPoint()), w->size()); };
    // Inside a card's margins, in the page's coordinates.
    const auto inner = [&](const QWidget* card) {
        const QRect r = card->layout()->contentsRect();
        return QRect(card->mapTo(&page, r.topLeft()), r.size());
    };
    EXPECT_EQ(in(sections.first()).topLeft(), QPoint(20, 20));
    for (FormSection* s : std::as_const(sections)) {
        SCOPED_TRACE(qPrintable(s->header()->text()));
        // A header and no footer: the header is the one text shown outside the card.
        QList<QLabel*> shown;
        for (QLabel* l : s->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l->isVisible())
                shown << l;
        EXPECT_EQ(shown, QList<QLabel*>{s->header()});
        EXPECT_EQ(in(s).left(), 20);
        EXPECT_EQ(in(s).right(), page.width() - 21);
        // Sections keep their own height; the page's spare room stays below the last.
        EXPECT_EQ(s->height(), s->sizeHint().height());
    }

    const struct {
        const char* text;
        QWidget* control;
        int width; // 0: the control's natural width
    } rows[] = {
        {"Show charm", page.showCharmSwitch(), 0},
        {"Keep the charm behind normal windows", page.behindWindowsSwitch(), 0},
        {"Play charm sounds", page.soundSwitch(), 0},
        {"Modifier", page.modifierPicker(), 170},
        {"Show or hide", page.togglePicker(), 120},
        {"Perform ritual", page.ritualPicker(), 120},
        {"Launch at login", page.launchSwitch(), 0},
        {"Version", page.versionLabel(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const QRect card = inner(row.control->parentWidget()->parentWidget());
        EXPECT_EQ(in(row.control).right(), card.right()) << "at the trailing edge";
        if (row.width) {
            EXPECT_EQ(row.control->width(), row.width);
        }
        QLabel* text = nullptr;
        for (QLabel* l : row.control->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (l != row.control)
                text = l;
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), row.text);
        EXPECT_EQ(in(text).left(), card.left()) << "at the leading edge";
    }

    // The two buttons keep their natural width at the leading edge; the status follows the update button.
    for (QPushButton* button : {page.ritualButton(), page.updateButton()}) {
        SCOPED_TRACE(qPrintable(button->text()));
        EXPECT_EQ(button->width(), button->sizeHint().width());
        EXPECT_EQ(in(button).left(), inner(button->parentWidget()->parentWidget()).left());
    }
    EXPECT_GT(in(page.statusLabel()).left(), in(page.updateButton()).right());
    EXPECT_EQ(in(page.statusLabel()).center().y(), in(page.updateButton()).center().y());
    // In the secondary style, apart from the version's value.
    const auto ink = [](const QLabel* l) { return l->palette().color(l->foregroundRole()); };
    EXPECT_NE(ink(page.statusLabel()), ink(page.versionLabel()));
}
