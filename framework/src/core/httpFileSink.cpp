// ClsHttpFileSink (see httpFileSink.h).
#include "httpFileSink.h"

#include <algorithm>
#include <cstring>

// Writes a response body to m_file as it arrives and keeps at most its first s_start_size bytes in
// m_start; each start resets that count.
bool ClsHttpFileSink::OnBodyStart(const ClsHttpResponse&)
{
    m_nStart = 0;
    m_bWriteFailed = !m_file.Open(m_path);
    return !m_bWriteFailed;
}

bool ClsHttpFileSink::OnBodyData(const unsigned char* data, unsigned long length)
{
    const unsigned long kept = std::min(length, s_start_size - m_nStart);
    memcpy(m_start + m_nStart, data, kept);
    m_nStart += kept;
    m_bWriteFailed = !m_file.Write(data, length);
    return !m_bWriteFailed;
}
