#include "HostName.h"

#include <QHostAddress>
#include <QStringList>

namespace {

bool isLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (const QChar c : label) {
        const char16_t code = c.unicode();
        const bool letter = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z');
        if (!letter && !(code >= u'0' && code <= u'9') && code != u'-')
            return false;
    }
    return true;
}

bool isNumber(const QString& label) {
    for (const QChar c : label)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

bool isHostNameOrAddress(const QString& text) {
    QHostAddress address;
    if (address.setAddress(text)) {
        // QHostAddress also reads shortened IPv4 forms such as "10.1"; only the full dotted form counts.
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString() == text;
        // A scope ("fe80::1%en0") names an interface of this Mac, not one the Bridge Server could reach.
        return address.protocol() == QAbstractSocket::IPv6Protocol && !text.contains(u'%');
    }
    QString name = text;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(u'.');
    for (const QString& label : labels)
        if (!isLabel(label))
            return false;
    // "300.1.1.1" is a mistyped address, not a name: a top-level label is never all digits.
    return !isNumber(labels.last());
}
