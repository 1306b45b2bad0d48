#include "channel.h"

Channel::~Channel() = default;

bool Channel::fail(std::string text)
{
    m_errorString = std::move(text);
    return false;
}
