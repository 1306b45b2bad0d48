/*
 * Base of the authentication methods: keeps the type, leaves reply() to subclasses.
 */
#include "qttelnetauth.h"

QtTelnetAuth::QtTelnetAuth(int type)
    : m_type(type)
{
}

QtTelnetAuth::~QtTelnetAuth() = default;
