// ClsMatrix<T>: a rows x columns grid stored row by row in one block. It grows and shrinks by whole rows
// with the column count kept, so existing elements keep their places. An index outside the grid reports an
// assertion and yields a default element instead of crashing. Not safe for concurrent use.
#pragma once

#include "log.h"

#include <memory>
#include <utility>

template <class T>
class ClsMatrix {
public:
    ClsMatrix() = default;
    ClsMatrix(const ClsMatrix&) = delete;
    ClsMatrix& operator=(const ClsMatrix&) = delete;

    // A size of 0 in either dimension releases everything; otherwise the elements that stay keep their
    // places, those outside the new size are released and new ones are default (empty).
    void SetSize(unsigned long rows, unsigned long columns)
    {
        if (rows == 0 || columns == 0) {
            m_pData.reset();
            m_nRows = 0;
            m_nColumns = columns;
            return;
        }
        std::unique_ptr<T[]> block(new T[rows * columns]());
        if (m_pData) {
            for (unsigned long r = 0; r < rows && r < m_nRows; ++r)
                for (unsigned long c = 0; c < columns && c < m_nColumns; ++c)
                    block[r * columns + c] = std::move(m_pData[r * m_nColumns + c]);
        }
        m_pData = std::move(block);
        m_nRows = rows;
        m_nColumns = columns;
    }

    unsigned long GetRows() const { return m_nRows; }
    unsigned long GetColumns() const { return m_nColumns; }
    bool Contains(unsigned long row, unsigned long column) const { return row < m_nRows && column < m_nColumns; }

    T& Get(unsigned long row, unsigned long column)
    {
        if (!Contains(row, column)) {
            Assert("nRow >= 0 && nRow < m_nRows && nColumn >= 0 && nColumn < m_nColumns", "matrix.h", __LINE__);
            static thread_local T scratch;
            scratch = T();
            return scratch;
        }
        return m_pData[row * m_nColumns + column];
    }

private:
    std::unique_ptr<T[]> m_pData;
    unsigned long m_nRows = 0;
    unsigned long m_nColumns = 0;
};
