#pragma once

#include <QObject>
#include <QString>

namespace Drennick
{

// One received file: "<private folder>/Drennick/<fresh folder>/<name>". The fresh folder
// (0700) keeps the client's file name without ever meeting an existing file; the file is
// created O_EXCL|O_NOFOLLOW with mode 0600. Every write is checked. A file that is not
// finished when the object dies (the connection closed early, a write failed) is removed
// with its folder; a finished one stays for good, as the user may open and change it.
// Lives with the connection's socket (its parent); main thread only.
class UploadFile final : public QObject
{
    Q_OBJECT

public:
    explicit UploadFile(QObject *parent = nullptr);
    ~UploadFile() override;

    // The folder that holds the per-upload folders (not created).
    static QString uploadsFolder();

    // Makes the folder and the empty file for name, a plain file name. False with
    // *errorText on failure; path() then names the file that could not be made.
    [[nodiscard]] bool create(const QString &name, QString *errorText = nullptr);

    // Writes all of data; false with *errorText on a failed or short write.
    [[nodiscard]] bool write(const char *data, qint64 size, QString *errorText = nullptr);

    // Flushes and closes the complete file, which then stays.
    [[nodiscard]] bool finish(QString *errorText = nullptr);

    // Closes and removes the file and its folder: for a file that was never handed on.
    void discard();

    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_folder;
    int m_fd = -1;
    bool m_finished = false;
};

} // namespace Drennick
