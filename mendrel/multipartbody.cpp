/*
 * Builds the text around the archive in a multipart/form-data request, along with the boundary and
 * the header that announces it. The writers append to a caller's buffer, and startPart() gives
 * form fields and the file part the same opening. buildMultipartBody() and multipartHeader() must
 * be given the same boundary, or the receiver cannot split the body.
 */
#include "mendrel/multipartbody.h"

#include "common/productconstants.h"
#include "common/systemerror.h"

#include <QList>

#include <sys/random.h>

#include <cerrno>

namespace
{

constexpr char Dashes[] = "----------------";
constexpr char FallbackBoundaryText[] = "AaBb0y";
constexpr int BoundaryRandomBytes = 8;
constexpr char ArchiveFieldName[] = "File1";
constexpr char ArchiveFormFileName[] = "corvane._zp";

// A part's first line and its disposition up to the field name's closing quote.
void startPart(QByteArray &out, const QByteArray &boundary, const char *name)
{
    // The delimiter is the boundary with two more dashes in front.
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"";
    out += name;
    // The line is left open so that the file part can add its file name to it.
    out += '"';
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < count) {
        // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the
        // loop asks for the rest at the current offset.
        const ssize_t n = getrandom(bytes.data() + got, size_t(count - got), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure as well; otherwise the loop might never end.
        if (n <= 0)
            throw SystemError("Failed to generate the bytes");
        got += n;
    }
    return bytes;
}

QByteArray toHex(const QByteArray &bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    QByteArray text;
    text.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // char may be signed, and a byte such as 0xa5 would then give a negative index; through
        // uchar it yields "a" and "5".
        text += Digits[uchar(byte) >> 4];
        text += Digits[uchar(byte) & 0xf];
    }
    return text;
}

// Normally gives 16 dashes and 16 digits, 32 characters; the fallback gives 22. Only SystemError
// leads to the fallback, and other exceptions reach the caller.
QByteArray makeBoundary(const RandomBytesSource &source)
{
    QByteArray random;
    try {
        random = toHex(source(BoundaryRandomBytes));
    } catch (const SystemError &) {
        random = FallbackBoundaryText;
    }
    return Dashes + random;
}

QByteArray toLatin1Reduced(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Going through UCS-4 makes a surrogate pair one character, so an emoji becomes one "?" and
    // not two. "é" (U+00E9) becomes byte 0xE9, while "€" (U+20AC) becomes "?".
    for (char32_t c : text.toUcs4())
        bytes += c <= 0xff ? char(c) : '?';
    return bytes;
}

void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const QByteArray &value)
{
    startPart(out, boundary, name);
    // The first CR LF ends the disposition line, the second is the empty line that separates
    // headers from the value.
    out += "\r\n\r\n";
    out += value;
    out += "\r\n";
}

void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const QString &value)
{
    writeFormField(out, boundary, name, value.toUtf8());
}

void writeFormField(QByteArray &out, const QByteArray &boundary, const char *name, int value)
{
    writeFormField(out, boundary, name, QByteArray::number(value));
}

// Without this overload a string constant would convert equally well to QByteArray and QString,
// and the call would be ambiguous.
void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const char *value)
{
    writeFormField(out, boundary, name, QByteArray(value));
}

void writeFilePartHeader(
    QByteArray &out, const QByteArray &boundary, const char *fieldName, const char *fileName)
{
    startPart(out, boundary, fieldName);
    out += "; filename=\"";
    out += fileName;
    out += "\"\r\nContent-Type: application/zip\r\n\r\n";
}

MultipartBody buildMultipartBody(const QByteArray &boundary, const QString &application,
    const QString &email, const QString &description)
{
    MultipartBody body;
    writeFormField(body.head, boundary, "email", toLatin1Reduced(email));
    writeFormField(body.head, boundary, "description", toLatin1Reduced(description));
    writeFormField(body.head, boundary, "app", application);
    writeFormField(body.head, boundary, "app", ProductConstants::BuildNumber);
    writeFormField(body.head, boundary, "product_name", ProductConstants::ProductNameWithYear);
    writeFormField(body.head, boundary, "nFileCount", 1);
    writeFilePartHeader(body.head, boundary, ArchiveFieldName, ArchiveFormFileName);
    // The leading CR LF belongs to the delimiter and not to the archive, so the receiver gets the
    // archive's exact bytes.
    body.tail = "\r\n--" + boundary + "--\r\n";
    return body;
}

QByteArray multipartHeader(const QByteArray &boundary)
{
    return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}
