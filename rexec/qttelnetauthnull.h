#pragma once

#include "qttelnetauth.h"

// The NULL authentication: answers the server's SEND with IS NULL and counts as accepted.
class QtTelnetAuthNull final : public QtTelnetAuth
{
public:
    QtTelnetAuthNull();

    QByteArray reply(const QByteArray &data) override;
};
