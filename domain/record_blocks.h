// A list of records held in blocks: a copy shares every block with the
// original, and setting or adding one record copies only its block, so a
// list of tens of thousands of records can be kept in versions that differ
// by a few records without copying (and counting up) all of them.
#pragma once

#include "core/record.h"

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace kestrum {

class RecordBlocks {
public:
    static constexpr size_t blockSize = 512;

    RecordBlocks() = default;
    explicit RecordBlocks(std::span<const RecordPtr> records)
    {
        for (size_t start = 0; start < records.size(); start += blockSize) {
            const size_t end = std::min(records.size(), start + blockSize);
            m_blocks.push_back(std::make_shared<const Block>(records.begin() + qsizetype(start),
                                                             records.begin() + qsizetype(end)));
        }
        m_size = records.size();
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const RecordPtr &operator[](size_t position) const
    {
        return (*m_blocks[position / blockSize])[position % blockSize];
    }

    // Replaces the record at the position; the size adds it at the end.
    void set(size_t position, RecordPtr record)
    {
        const size_t block = position / blockSize;
        if (block == m_blocks.size())
            m_blocks.push_back(std::make_shared<const Block>());
        auto copy = std::make_shared<Block>();
        copy->reserve(blockSize);
        copy->assign(m_blocks[block]->begin(), m_blocks[block]->end());
        if (position % blockSize == copy->size()) {
            copy->push_back(std::move(record));
            ++m_size;
        } else {
            (*copy)[position % blockSize] = std::move(record);
        }
        m_blocks[block] = std::move(copy);
    }
    void push_back(RecordPtr record) { set(m_size, std::move(record)); }

private:
    using Block = std::vector<RecordPtr>;
    std::vector<std::shared_ptr<const Block>> m_blocks;
    size_t m_size = 0;
};

} // namespace kestrum
