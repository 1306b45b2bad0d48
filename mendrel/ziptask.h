#pragma once

#include "mendrel/workunit.h"

#include <QString>

// Packs one file as the only entry of a new ZIP archive, under its file name
// without folders. Results: Packed, Cancelled (also when asked to stop while
// packing), Failed (source unreadable, archive not writable or not completed).
class ZipTask final : public WorkUnit
{
public:
    enum Result { Packed = 0, Cancelled = 1, Failed = 2 };

    ZipTask(const QString &fileToPack, const QString &archivePath);

    void run(WorkUnitCallback &callback) override;

private:
    QString m_fileToPack;
    QString m_archivePath;
};

RefPtr<WorkUnit> createZipTask(const QString &fileToPack, const QString &archivePath);
