#pragma once

#include "settingsfield.h"

#include <QObject>

// Base of the typed settings of one connection type. The subclasses are copyable
// value classes held in a Session's QVariant; a value is null until a setter, a copy
// or a conversion gives it content. GUI thread only.
class SessionSettings : public QObject
{
    Q_OBJECT

public:
    SessionSettings();
    SessionSettings(const SessionSettings &other);
    SessionSettings &operator=(const SessionSettings &other);
    ~SessionSettings() override;

    virtual bool isNull() const;

protected:
    void markSet() { m_null = false; }

    // Fills this freshly reset value from a value of another type by field name,
    // with the exceptions between XDMCP host lists and the single Host and from the
    // remote-desktop type into SSH. previousHost is the Host held before the reset.
    void applyConversion(const SessionSettings &source, const SettingsFieldTable &sourceTable,
        const SettingsFieldTable &targetTable, const QString &previousHost);

private:
    bool m_null = true;
};

// True when value holds one of the eight settings classes.
bool holdsSessionSettings(const QVariant &value);

// Registers the eight settings classes under their class names; repeating it is harmless.
void registerSessionSettingsTypes();
