#include "platform/SingleInstanceFrame.hpp"

#include <QStringDecoder>

#include <algorithm>

namespace velmora {

SingleInstanceFrame SingleInstanceFrame::decode(QByteArrayView bytes, qsizetype maxBytes)
{
    SingleInstanceFrame frame;
    const qsizetype end = bytes.first(std::clamp<qsizetype>(maxBytes + 1, 0, bytes.size())).indexOf('\n');
    if (end < 0) {
        frame.status = bytes.size() > maxBytes ? Status::overlong : Status::incomplete;
        return frame;
    }
    const QByteArrayView line = bytes.first(end);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (utf8.hasError() || line.contains('\0')) {
        frame.status = Status::malformed;
        return frame;
    }
    frame.status = Status::complete;
    frame.text = std::move(text);
    return frame;
}

std::optional<QByteArray> SingleInstanceFrame::encode(const QString& text, qsizetype maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > maxBytes || bytes.contains('\n') || bytes.contains('\0'))
        return std::nullopt;
    bytes += '\n';
    return bytes;
}

} // namespace velmora
