#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace velmora {

// What passes over the instance socket: a later launch sends one line (its URL, or nothing), the running
// instance answers one line. A line is UTF-8 text of at most a given number of bytes, ended by a newline;
// the bytes come from another process, so reading them is a pure function that never trusts them.
struct SingleInstanceFrame {
    enum class Status {
        incomplete, // no newline yet, and still within the size: wait for more
        complete,   // `text` holds the line
        overlong,   // no newline within the size: drop the connection
        malformed,  // a newline came, but the line is not text (bad UTF-8 or a NUL byte)
    };

    Status status = Status::incomplete;
    QString text;

    // Reads the first line of `bytes`; whatever follows its newline is not looked at.
    static SingleInstanceFrame decode(QByteArrayView bytes, qsizetype maxBytes);
    // The line for `text`, or nothing when it is longer than `maxBytes` or holds a newline or a NUL.
    static std::optional<QByteArray> encode(const QString& text, qsizetype maxBytes);

    // The running instance's answers: accepted, or refused with a one-line reason.
    static constexpr QByteArrayView acceptedReply = "ok";
    static constexpr QByteArrayView refusedPrefix = "refused ";
};

} // namespace velmora
