/*
 * Turns UTF-8 bytes into QString in ways that differ in how they treat invalid input. The lossy
 * route walks the bytes by hand, checks each second byte against a range chosen by the lead byte,
 * and writes a replacement character where a sequence breaks. The other routes lean on Qt, with a
 * decoder set to keep a leading byte order mark; the strict one gives up the whole text when that
 * decoder reports an error.
 */
#include "Text.h"

#include <QStringDecoder>

namespace {

// Bounds of the second byte of a sequence by its lead byte (Unicode table 3-7); later bytes are 80..BF.
struct LeadRule {
    int length;
    unsigned char secondLow;
    unsigned char secondHigh;
};

LeadRule ruleFor(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return {3, 0x80, 0xBF};
    // ED stops at 9F because ED A0 would begin U+D800, the first surrogate.
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

// One U+FFFD for each maximal ill-formed subpart, as Unicode recommends; Qt's decoder emits one per byte.
QString decodeUtf8Lossy(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        const LeadRule rule = ruleFor(lead);
        if (rule.length == 0) {
            text.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        // Masks off the length bits: for E2 82 AC the mask is 0F, which leaves 2, and the loop
        // shifts in 02 and 2C to give U+20AC.
        char32_t codePoint = lead & (0xFF >> (rule.length + 1));
        qsizetype taken = 1;
        bool complete = true;
        for (int k = 1; k < rule.length; ++k) {
            if (i + k >= size) {
                complete = false;
                break;
            }
            const unsigned char next = data[i + k];
            const unsigned char low = k == 1 ? rule.secondLow : 0x80;
            const unsigned char high = k == 1 ? rule.secondHigh : 0xBF;
            if (next < low || next > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
            ++taken;
        }
        // Appended unit by unit: converting each character on its own would take a U+FEFF for a byte
        // order mark and drop it.
        if (complete && codePoint > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else if (complete) {
            text.append(QChar(char16_t(codePoint)));
        } else
            text.append(QChar::ReplacementCharacter);
        // Skips only the bytes that fitted, so the offending one is read afresh as a lead: E2 82
        // 41 gives one U+FFFD, then A.
        i += taken;
    }
    return text;
}

namespace {

QStringDecoder keepingEveryBom() {
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

} // namespace

QString utf8Text(QByteArrayView bytes) {
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder = keepingEveryBom();
    return decoder.decode(bytes);
}

std::optional<QString> strictUtf8Text(QByteArrayView bytes) {
    QStringDecoder decoder = keepingEveryBom();
    // Decoding is put off until the result becomes a QString, so hasError() means something only
    // after this conversion. The stateless flag makes a sequence cut off at the end count as an
    // error.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString trimmed(const QString& text) {
    return text.trimmed();
}
