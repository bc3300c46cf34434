// Port texts as a user may type or paste them, in any encoding: a decimal number, a service name,
// blanks, or anything else. The result must be one of the four outcomes and agree with the text:
// digits give their value or "out of range", nothing else is ever out of range, only a real
// service name is accepted, and every refusal has a message that quotes what was typed.

#include "FuzzInput.h"
#include "PortText.h"

namespace {

QString textFrom(FuzzInput& in)
{
    const uint8_t encoding = in.byte() % 3;
    const QByteArrayView bytes = in.take(512);
    switch (encoding) {
    case 0:
        return QString::fromUtf8(bytes);
    case 1:
        return QString::fromLatin1(bytes);
    default:
        return QString(reinterpret_cast<const QChar*>(bytes.data()), bytes.size() / 2);
    }
}

bool allAsciiDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The value of a decimal text, or -1 when it is above 65535; independent of QString's parsing.
qint64 decimalValue(const QString& digits)
{
    qint64 value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535)
            return -1;
    }
    return value;
}

bool plainLatin1(const QString& s)
{
    for (QChar c : s)
        if (c.isNull() || c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzInput in(Data, Size);
    const QString text = textFrom(in);
    const QString trimmed = text.trimmed();
    const PortText port = PortText::resolve(text);

    FuzzCheck((port.status == PortText::Empty) == trimmed.isEmpty(), "only a blank text is empty");
    if (!trimmed.isEmpty() && allAsciiDigits(trimmed)) {
        const qint64 value = decimalValue(trimmed);
        if (value < 0)
            FuzzCheck(port.status == PortText::OutOfRange, "a number above 65535 was accepted");
        else
            FuzzCheck(port.status == PortText::Ok && port.port == value,
                      "a decimal port gives another value");
    } else {
        FuzzCheck(port.status != PortText::OutOfRange, "a text that is no number is out of range");
        if (port.status == PortText::Ok)
            FuzzCheck(plainLatin1(trimmed), "a text that names no service was accepted as one");
    }
    if (port.status != PortText::Ok) {
        const QString message = port.problem("listen", text);
        FuzzCheck(!message.isEmpty(), "a refused port text has no message");
        if (port.status != PortText::Empty)
            FuzzCheck(message.contains(text), "the message does not quote the port text");
    }
    return 0;
}
