// A list held in blocks: a copy shares every block with the original, and
// setting or adding one item copies only its block, so a list of tens of
// thousands of records or totals can be kept in versions that differ by a
// few items without copying all of them (or counting every record up).
#pragma once

#include "core/record.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace kestrum {

template <class T>
class Blocks {
public:
    static constexpr size_t blockSize = 512;

    Blocks() = default;
    explicit Blocks(std::span<const T> items)
    {
        for (size_t start = 0; start < items.size(); start += blockSize) {
            const size_t end = std::min(items.size(), start + blockSize);
            m_blocks.push_back(std::make_shared<const Block>(items.begin() + qsizetype(start),
                                                             items.begin() + qsizetype(end)));
        }
        m_size = items.size();
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](size_t position) const { return (*m_blocks[position / blockSize])[position % blockSize]; }

    // Replaces the item at the position; the size adds it at the end.
    void set(size_t position, T item)
    {
        const size_t block = position / blockSize;
        if (block == m_blocks.size())
            m_blocks.push_back(std::make_shared<const Block>());
        auto copy = std::make_shared<Block>();
        copy->reserve(blockSize);
        copy->assign(m_blocks[block]->begin(), m_blocks[block]->end());
        if (position % blockSize == copy->size()) {
            copy->push_back(std::move(item));
            ++m_size;
        } else {
            (*copy)[position % blockSize] = std::move(item);
        }
        m_blocks[block] = std::move(copy);
    }
    void push_back(T item) { set(m_size, std::move(item)); }

    // Calls visit(item) for every item in order.
    template <class Visit>
    void forEach(Visit &&visit) const
    {
        for (const auto &block : m_blocks) {
            for (const T &item : *block)
                visit(item);
        }
    }

private:
    using Block = std::vector<T>;
    std::vector<std::shared_ptr<const Block>> m_blocks;
    size_t m_size = 0;
};

using RecordBlocks = Blocks<RecordPtr>;

} // namespace kestrum
