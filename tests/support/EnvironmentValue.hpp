#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace velmora::test {

// Sets (or, given nullptr, unsets) one environment variable for a scope and puts the old state back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvironmentValue()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

} // namespace velmora::test
