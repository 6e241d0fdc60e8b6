/*
 * Turns file-name bytes into text and back without loss. Decoding tries the cheap ways first,
 * plain ASCII and then Qt's strict decoder, and walks the bytes itself only when that decoder
 * reports an error. Encoding mirrors this: Qt converts the text unless it holds a lone surrogate,
 * which needs the unit-by-unit loop. The URL functions wrap both in percent-encoding. Nothing is
 * kept between calls, so they may come in any order.
 */
#include "services/files/file_name_codec.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at `at`, and its length; 0 when there is none
// (a stray byte, a truncated or overlong sequence, a surrogate, or a value beyond U+10FFFF).
int sequenceAt(QByteArrayView bytes, qsizetype at, char32_t &codePoint)
{
    const auto byte = [&](qsizetype i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    const unsigned char lead = byte(at);
    int length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        // 80..BF only continue a sequence, C0 and C1 could only start overlong ones, and F5..FF
        // would pass U+10FFFF.
        return 0;
    }
    // Must come before the loop, which reads up to `length` bytes without checking the end.
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(byte(at + i)))
            return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // ED A0 80 computes to U+D800 and is refused here, so its three bytes are escaped singly as
    // U+DCED, U+DCA0, U+DC80.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

QString decodeEscaping(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        const int length = sequenceAt(bytes, at, codePoint);
        if (length == 0) {
            text.append(QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[at]))));
            // Only one byte is skipped, so a valid character after a broken lead survives: E2 41
            // gives U+DCE2, then "A".
            ++at;
            continue;
        }
        if (codePoint >= 0x10000) {
            const char32_t pair[] = {codePoint};
            text.append(QString::fromUcs4(pair, 1));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
        at += length;
    }
    return text;
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

} // namespace

QString FileNameCodec::decode(QByteArrayView name)
{
    // Nearly every name is plain ASCII, which reads as Latin-1 without a decoder's set-up.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(name.constData(), name.size());
    // Stateless makes a sequence cut off at the end an error instead of input awaiting more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion runs on assignment to QString, so hasError() means something only afterwards.
    QString text = decoder.decode(name);
    if (!decoder.hasError())
        return text;
    return decodeEscaping(name);
}

QByteArray FileNameCodec::encode(QStringView name)
{
    if (!hasLoneSurrogate(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // Pairs must be tested before escapes: U+1F480 is D83D DC80, whose second half alone would
        // pass for byte 80.
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            bytes.append(name.sliced(i, 2).toUtf8());
            ++i;
        } else if (c.unicode() >= escapeBase + 0x80 && c.unicode() <= escapeBase + 0xFF) {
            bytes.append(char(c.unicode() - escapeBase));
        } else if (c.isSurrogate()) {
            bytes.append("\xEF\xBF\xBD");
        } else {
            bytes.append(QStringView(&c, 1).toUtf8());
        }
    }
    return bytes;
}

namespace {

const QString fileScheme = QStringLiteral("file://");

} // namespace

QString FileNameCodec::toFileUrl(QStringView path)
{
    // The bytes are escaped, not the characters: U+DCFF becomes "%FF". A relative path gives a URL
    // that fromFileUrl refuses.
    return fileScheme + QString::fromLatin1(encode(path).toPercentEncoding("/"));
}

std::optional<QString> FileNameCodec::fromFileUrl(QStringView url)
{
    if (!url.startsWith(fileScheme) || !url.mid(fileScheme.size()).startsWith(u'/'))
        return std::nullopt;
    // A URL typed or pasted may hold its letters unescaped: they stand for their UTF-8 bytes.
    return decode(QByteArray::fromPercentEncoding(encode(url.mid(fileScheme.size()))));
}
