#include "core/derived_data.h"

namespace kestrum {

DerivedData::DerivedData(DerivedData &&other) noexcept
{
    std::lock_guard lock(other.m_mutex);
    m_objects = std::move(other.m_objects);
    other.m_objects.clear();
}

DerivedData &DerivedData::operator=(DerivedData &&other) noexcept
{
    if (this == &other)
        return *this;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> dropped;
    {
        std::scoped_lock lock(m_mutex, other.m_mutex);
        dropped = std::exchange(m_objects, std::move(other.m_objects));
        other.m_objects.clear();
    }
    // The objects derived from the tables this database lets go are freed
    // outside the locks.
    return *this;
}

DerivedData::~DerivedData() = default;

void *DerivedData::find(std::type_index type, std::shared_ptr<void> (*make)())
{
    std::lock_guard lock(m_mutex);
    for (const auto &[held, object] : m_objects) {
        if (held == type)
            return object.get();
    }
    // A handful of types: a list is quicker to search than a hash.
    m_objects.emplace_back(type, make());
    return m_objects.back().second.get();
}

} // namespace kestrum
