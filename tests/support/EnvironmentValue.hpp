#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace velmora::test {

// Sets an environment variable for the life of the value, then puts back what was there (or nothing).
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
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
