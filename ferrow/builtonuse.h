#pragma once

#include <memory>
#include <optional>

// A coder built at its first use rather than with its owner: a short session never sends an
// image, and the image coders' tables would cost its ends their building and the pages they
// fill. Equal to a fresh one while not built, so that two ends compare as they did.
template <typename T> class BuiltOnUse final
{
public:
    template <typename... Args> T &get(const Args &...args)
    {
        if (!m_value)
            m_value = std::make_unique<T>(args...);
        return *m_value;
    }

    // As built.
    void reset()
    {
        if (m_value)
            m_value->reset();
    }

    template <typename... Args> bool same(const BuiltOnUse &other, const Args &...args) const
    {
        if (!m_value && !other.m_value)
            return true;
        std::optional<T> fresh;
        if (!m_value || !other.m_value)
            fresh.emplace(args...);
        return (m_value ? *m_value : *fresh) == (other.m_value ? *other.m_value : *fresh);
    }

private:
    std::unique_ptr<T> m_value;
};
