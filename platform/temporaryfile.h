#pragma once

#include <QFile>

// A file with a unique name ("~cv….tmp") made in a chosen folder, through which
// every configuration and connection file is written before it replaces its
// target (see atomicreplace.h). Lives on the stack of one save; never shared.
// With autoRemove the file is removed on destruction when it still exists, so a
// failed save leaves nothing behind.
class TemporaryFile final : public QFile
{
    Q_OBJECT

public:
    explicit TemporaryFile(bool autoRemove);
    ~TemporaryFile() override;

    // Creates the folder with its parents when missing, makes the unique file in
    // it and opens it with mode. False for an empty folder text (nothing is
    // touched then), a folder that cannot be made or written, or an open failure.
    bool open(const QString &folder, QIODevice::OpenMode mode);

    // The unique file, cleaned and in native separators; empty until open() made
    // one and after release(). (QFile forgets the name of a file it opened from a
    // descriptor, so it is kept here.)
    QString fileName() const override { return m_fileName; }

    // The folder given to open(), trimmed, cleaned and in native separators.
    QString directory() const { return m_directory; }
    bool autoRemove() const { return m_autoRemove; }

    // Why the last open() failed.
    QString openErrorText() const { return m_errorText; }

    // Forgets the file after it was moved away, so that the destructor never
    // removes a file that took its name later.
    void release();

private:
    // Only open(folder, mode) makes the file; QFile's own opens stay out of reach.
    using QFile::open;

    QString m_directory;
    QString m_fileName;
    QString m_errorText;
    bool m_autoRemove;
};
