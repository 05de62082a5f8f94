// What is computed from a database's records and kept between reads
// (indexes, figures): one object of each type per database, owned by it.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace kestrum {

// The derived objects of one database, one of each type, made on first use
// and dropped with the database: nothing derived from one database is ever
// read for another, wherever the next one is allocated. A moved database
// takes its derived data with its tables; a moved-from one starts empty.
//
// Asking for an object is safe from any thread (the load preparations ask
// from workers); the object itself guards what it keeps. It stays current
// by comparing the revisions of the tables it reads (RecordTable::revision)
// with those it was made at, and may follow their changes: a database's
// tables are never replaced, only read in again, which gives a new revision.
class DerivedData {
public:
    DerivedData() = default;
    DerivedData(DerivedData &&other) noexcept;
    DerivedData &operator=(DerivedData &&other) noexcept;
    DerivedData(const DerivedData &) = delete;
    DerivedData &operator=(const DerivedData &) = delete;
    ~DerivedData();

    // The object of type T, default-constructed on first use.
    template <class T>
    T &get()
    {
        return *static_cast<T *>(find(typeid(T), [] { return std::shared_ptr<void>(std::make_shared<T>()); }));
    }

private:
    void *find(std::type_index type, std::shared_ptr<void> (*make)());

    std::mutex m_mutex;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_objects;
};

} // namespace kestrum
