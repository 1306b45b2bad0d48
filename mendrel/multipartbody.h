#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The crash report's multipart/form-data body. Only the parts around the archive
// are held in memory; the archive's bytes are read from its file while the body is
// sent (MultipartDevice), so a large dump is never held whole.

// Gives count random bytes or throws SystemError.
using RandomBytesSource = std::function<QByteArray(int count)>;

// count bytes from the system's random source; throws SystemError ("Failed to
// generate the bytes") when it fails.
QByteArray randomBytes(int count);

// Lower-case hexadecimal text of bytes, two digits a byte, high half first.
QByteArray toHex(const QByteArray &bytes);

// 16 dashes and the hex of 8 random bytes; 16 dashes and "AaBb0y" when the
// source throws SystemError.
QByteArray makeBoundary(const RandomBytesSource &source = randomBytes);

// text reduced to Latin-1 a character at a time: characters outside it become "?".
QByteArray toLatin1Reduced(const QString &text);

// One text part each; the text form is written in UTF-8, the system's 8-bit encoding.
void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const QByteArray &value);
void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const QString &value);
void writeFormField(QByteArray &out, const QByteArray &boundary, const char *name, int value);
void writeFormField(
    QByteArray &out, const QByteArray &boundary, const char *name, const char *value);

// The file part's lines up to its content; the content and the lines after it
// come from the file and from the tail.
void writeFilePartHeader(
    QByteArray &out, const QByteArray &boundary, const char *fieldName, const char *fileName);

struct MultipartBody {
    QByteArray head; // every part up to the archive's first byte
    QByteArray tail; // the line end after the archive and the closing boundary
};

// The report's seven parts around the archive: "email", "description", "app"
// (the crashed program), "app" (the build number), "product_name", "nFileCount",
// then "File1" named "corvane._zp". email and description go as reduced Latin-1.
MultipartBody buildMultipartBody(const QByteArray &boundary, const QString &application,
    const QString &email, const QString &description);

// "Content-Type: multipart/form-data; boundary=" B CR LF.
QByteArray multipartHeader(const QByteArray &boundary);
