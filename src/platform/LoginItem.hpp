#pragma once

#include <QString>

namespace velmora {

// Launch at login as an XDG autostart entry. Enabled means the file exists, parses as a desktop entry and is
// not Hidden=true nor X-GNOME-Autostart-enabled=false.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // false with a message in `error` on failure.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};

class AutostartLoginItem final : public LoginItem {
public:
    // `entryPath` defaults to $XDG_CONFIG_HOME/autostart/velmora.desktop, `executable` to this binary.
    explicit AutostartLoginItem(QString entryPath = {}, QString executable = {});

    bool isEnabled() const override;
    bool setEnabled(bool enabled, QString* error) override;

    const QString& entryPath() const { return entryPath_; }
    QString entryText() const;
    // The Exec line of the stored entry, split back into arguments; empty when there is none.
    QStringList execArguments() const;

    // Quotes one argument of an Exec line by the Desktop Entry rules.
    static QString quoteExecArgument(const QString& argument);
    // Splits an Exec line back into arguments (the inverse of quoting), empty on error.
    static QStringList splitExec(const QString& exec, bool* ok = nullptr);

private:
    QString entryPath_;
    QString executable_;
};

} // namespace velmora
