// ClsSocketData: the per-direction transfer state machines (see socketData.h).
// A receive up to a delimiter searches only the bytes that are new since its last search (plus the
// delimiter's length less one, for a delimiter split between two reads), and grows only when full.
#include "socketData.h"

#include "clock.h"
#include "log.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
// The most bytes one socket step is asked for (its length is an int).
constexpr unsigned long s_max_step = 1UL << 30;
} // namespace

// Frees only what this object allocated: buffers still marked owned, and the carried-over bytes. A
// buffer the caller handed in stays the caller's, and a transfer cut off here reports no
// completion.
ClsSocketData::~ClsSocketData()
{
    Drop(m_transfer[eDirectionSend]);
    Drop(m_transfer[eDirectionReceive]);
    DropCarryOver();
}

bool ClsSocketData::SendData(unsigned char* buffer, unsigned long length)
{
    Transfer& transfer = m_transfer[eDirectionSend];
    // A null buffer is accepted only with length 0. Such a transfer ends in Cycle without any
    // callback, whereas an empty one with a real buffer does report.
    if (transfer.state != eIdle || (buffer == nullptr && length != 0))
        return false;
    transfer.buffer = buffer;
    transfer.owned = false;
    transfer.size = length;
    transfer.done = 0;
    transfer.state = eStep;
    // The whole send may finish, and OnSentData run, before this returns. The true below therefore
    // means only that the transfer was accepted.
    Cycle(eDirectionSend);
    return true;
}

bool ClsSocketData::ReceiveData(unsigned char* buffer, unsigned long length)
{
    if (IsReceiving() || (buffer == nullptr && length != 0))
        return false;
    // Without a delimiter or the until-close flag IsGrowing is false, so the receive ends at
    // exactly the given length.
    m_pDelimiter = nullptr;
    m_nDelimiterLength = 0;
    m_bUntilClose = false;
    return StartReceive(buffer, length, false);
}

bool ClsSocketData::ReceiveDataUntilDelimiter(const unsigned char* delimiter, unsigned long delimiterLength)
{
    if (IsReceiving() || delimiter == nullptr || delimiterLength == 0)
        return false;
    auto* buffer = static_cast<unsigned char*>(malloc(s_receive_step));
    if (buffer == nullptr)
        return false;
    // The pointer is kept, not a copy, so the delimiter's bytes must stay valid until the receive
    // has ended.
    m_pDelimiter = delimiter;
    m_nDelimiterLength = delimiterLength;
    m_bUntilClose = false;
    return StartReceive(buffer, s_receive_step, true);
}

bool ClsSocketData::ReceiveDataUntilClose(unsigned long limit)
{
    if (IsReceiving())
        return false;
    auto* buffer = static_cast<unsigned char*>(malloc(s_receive_step));
    if (buffer == nullptr)
        return false;
    m_pDelimiter = nullptr;
    m_nDelimiterLength = 0;
    m_bUntilClose = true;
    m_nUntilCloseLimit = limit;
    return StartReceive(buffer, s_receive_step, true);
}

// Leaves busy and generation alone: when a callback starts a receive, the Cycle below it on the
// stack still holds both, and the Cycle call here returns at once and leaves the work to that
// loop.
bool ClsSocketData::StartReceive(unsigned char* buffer, unsigned long size, bool owned)
{
    Transfer& transfer = m_transfer[eDirectionReceive];
    transfer.buffer = buffer;
    transfer.owned = owned;
    transfer.size = size;
    transfer.done = 0;
    transfer.state = eStep;
    transfer.started = ClsClockMilliseconds();
    m_nScanned = 0;
    Cycle(eDirectionReceive);
    return true;
}

// The time allowance covers a delimited receive as a whole, so a peer that trickles single bytes
// cannot renew it. With 400 ms spent, the next step gets s_step_timeout - 400. When nothing is
// left, the out parameter is not written.
bool ClsSocketData::DelimitedTimeLeft(const Transfer& transfer, unsigned long& left)
{
    const long long spent = ClsClockMilliseconds() - transfer.started;
    if (spent >= static_cast<long long>(s_step_timeout))
        return false;
    // A clock that stepped back gives a negative difference; counting it as 0 keeps the allowance
    // from exceeding s_step_timeout.
    left = s_step_timeout - static_cast<unsigned long>(std::max(spent, 0LL));
    return true;
}

bool ClsSocketData::IsGrowing(eDirection direction) const
{
    return direction == eDirectionReceive && (m_pDelimiter != nullptr || m_bUntilClose);
}

bool ClsSocketData::FindDelimiter(const unsigned char* data, unsigned long length, const unsigned char* delimiter,
                                  unsigned long delimiterLength, unsigned long& start, unsigned long& next)
{
    if (delimiterLength == 0 || data == nullptr)
        return false;
    // In "ab\r\ncd" with the delimiter "\r\n", start becomes 2 and next 4, the first byte behind
    // the delimiter.
    const void* found = memmem(data, length, delimiter, delimiterLength);
    if (found == nullptr)
        return false;
    start = static_cast<unsigned long>(static_cast<const unsigned char*>(found) - data);
    next = start + delimiterLength;
    return true;
}

void ClsSocketData::OnSend(int code)
{
    m_transfer[eDirectionSend].result = code;
    Cycle(eDirectionSend);
}

void ClsSocketData::OnReceive(int code)
{
    m_transfer[eDirectionReceive].result = code;
    Cycle(eDirectionReceive);
}

void ClsSocketData::OnClose(int /*code*/)
{
    Transfer& receive = m_transfer[eDirectionReceive];
    // Only a receive until close is completed by the close, even with no bytes received. Any other
    // running transfer is dropped without a report.
    bool complete = receive.state != eIdle && m_bUntilClose && (receive.buffer != nullptr || receive.done != 0);
    unsigned long length = complete ? receive.done : 0;
    // Taken out before Drop, which would free it; from here it belongs to OnReceivedData.
    unsigned char* buffer = complete ? std::exchange(receive.buffer, nullptr) : nullptr;
    Drop(m_transfer[eDirectionSend]);
    Drop(receive);
    DropCarryOver();
    m_pDelimiter = nullptr;
    m_nDelimiterLength = 0;
    m_bUntilClose = false;
    // Comes last because the callback may delete this object or start new transfers, which the
    // resets above would wipe out.
    if (complete)
        OnReceivedData(true, length, buffer);
}

bool ClsSocketData::Cycle(eDirection direction)
{
    Transfer& transfer = m_transfer[direction];
    // A result reported from inside a socket call is picked up by the run that made the call.
    if (transfer.busy)
        return true;
    transfer.busy = true;
    // Drop raises the generation, so a difference after a call out means this transfer was reset
    // and its fields are no longer this run's to touch.
    const unsigned generation = transfer.generation;
    ClsWatch watch(this);
    bool ok = true;
    // A loop rather than recursion: a callback that starts transfer after transfer does not deepen
    // the stack.
    for (;;) {
        switch (transfer.state) {
        case eIdle:
            transfer.busy = false;
            return ok;
        case eStep:
            transfer.result = 0;
            if (!IsGrowing(direction) && transfer.done == transfer.size) {
                transfer.state = eFinish;
                break;
            }
            // Set before the socket call, so that a result is handled by eStepDone whether it
            // comes during the call or later through OnSend or OnReceive.
            transfer.state = eStepDone;
            // Carried-over bytes precede anything still in the socket, so they must be used up
            // first. There is room here and at least one byte to take, so the result cannot be 0,
            // which would count as a failure.
            if (direction == eDirectionReceive && m_nCarryOver != 0) {
                transfer.result = static_cast<long long>(TakeCarryOver(transfer));
                break;
            }
            {
                // The cap keeps the cast to int in range; a longer transfer simply takes several
                // steps.
                int step = static_cast<int>(std::min(transfer.size - transfer.done, s_max_step));
                unsigned long timeout = s_step_timeout;
                if (direction == eDirectionReceive && m_pDelimiter != nullptr && !DelimitedTimeLeft(transfer, timeout)) {
                    Trace("ReceiveDataUntilDelimiter() failed; no delimiter within %lu ms\n", s_step_timeout);
                    ok = false;
                    transfer.state = eFinish;
                    break;
                }
                if (direction == eDirectionSend)
                    Send(transfer.buffer + transfer.done, step, timeout);
                else
                    Receive(transfer.buffer + transfer.done, step, timeout);
            }
            // The step may have ended in a close that dropped this transfer, or in the socket's deletion.
            if (!watch.IsAlive() || transfer.generation != generation)
                return false;
            break;
        case eStepDone:
            // -1 means the result is still to come. The state stays eStepDone and busy is cleared,
            // so the later OnSend or OnReceive resumes here.
            if (transfer.result == -1) {
                transfer.busy = false;
                return ok;
            }
            if (transfer.result == 0) {
                // A receive ends with 0 only when a TLS peer went without close-notify: anyone on the path
                // can cut a stream that way, so even a receive until close has not seen the whole of it.
                ok = false;
                transfer.state = eFinish;
            } else if (transfer.result < -1) {
                ok = false;
                transfer.state = eFinish;
            } else if (!StepDone(direction, static_cast<unsigned long>(transfer.result))) {
                ok = false;
                transfer.state = eFinish;
            }
            break;
        case eFinish: {
            // Idle before the callback, or SendData and the receive calls would refuse a transfer
            // started from inside it.
            transfer.state = eIdle;
            if (transfer.done == 0 && transfer.buffer == nullptr && ok)
                break;
            // The fields are emptied before the callback so that they cannot overwrite a transfer
            // it starts. The buffer passes to the callback on failure too, with the count of bytes
            // moved so far.
            unsigned long length = std::exchange(transfer.done, 0);
            unsigned char* buffer = std::exchange(transfer.buffer, nullptr);
            transfer.owned = false;
            transfer.size = 0;
            if (direction == eDirectionSend)
                OnSentData(ok, length, buffer);
            else
                OnReceivedData(ok, length, buffer);
            if (!watch.IsAlive() || transfer.generation != generation)
                return false;
            // A transfer the callback started runs on in this loop.
            ok = true;
            break;
        }
        default:
            Assert("false", "socketData.cpp", __LINE__);
            transfer.busy = false;
            return ok;
        }
    }
}

bool ClsSocketData::StepDone(eDirection direction, unsigned long count)
{
    Transfer& transfer = m_transfer[direction];
    transfer.done += count;
    transfer.state = eStep;
    if (!IsGrowing(direction)) {
        if (transfer.done == transfer.size)
            transfer.state = eFinish;
        return true;
    }
    if (m_pDelimiter != nullptr) {
        // With a 4-byte delimiter and 10 bytes searched, the search resumes at 7: bytes 7 to 9 may
        // be the start of a delimiter that the new bytes complete.
        unsigned long from = m_nScanned > m_nDelimiterLength - 1 ? m_nScanned - (m_nDelimiterLength - 1) : 0;
        unsigned long start = 0;
        unsigned long next = 0;
        if (FindDelimiter(transfer.buffer + from, transfer.done - from, m_pDelimiter, m_nDelimiterLength, start,
                          next)) {
            // Continuing that example, a match at start 3 has next 7, so the delimiter fills bytes
            // 10 to 13. If 20 bytes are in, the 6 from byte 14 on are kept for the next receive.
            if (from + next < transfer.done && !CarryOver(transfer.buffer + from + next, transfer.done - from - next))
                return false;
            // The reported length leaves the delimiter out: 10 in the example.
            transfer.done = transfer.size = from + start;
            transfer.state = eFinish;
            return true;
        }
        m_nScanned = transfer.done;
        // Tested after the search, so a delimiter that ends exactly at the limit is still found.
        if (transfer.done == transfer.size && transfer.size >= s_delimited_limit) {
            Trace("ReceiveDataUntilDelimiter() failed; no delimiter within %lu bytes\n", transfer.size);
            return false;
        }
    }
    // Exactly the limit is allowed; one byte more fails the receive.
    if (m_bUntilClose && transfer.done > m_nUntilCloseLimit) {
        Trace("ReceiveDataUntilClose() failed; more than %lu bytes\n", m_nUntilCloseLimit);
        return false;
    }
    if (transfer.done < transfer.size)
        return true;
    // A failed realloc leaves the old block valid and still in the transfer, so the failure report
    // hands it over as usual.
    auto* grown = static_cast<unsigned char*>(realloc(transfer.buffer, transfer.size + s_receive_step));
    if (grown == nullptr) {
        Trace("realloc() failed\n");
        return false;
    }
    transfer.buffer = grown;
    transfer.size += s_receive_step;
    return true;
}

unsigned long ClsSocketData::TakeCarryOver(Transfer& transfer)
{
    const unsigned char* bytes = m_pCarryOver + m_nCarryOverStart;
    unsigned long count = std::min(m_nCarryOver, transfer.size - transfer.done);
    unsigned long start = 0;
    unsigned long next = 0;
    // Stops right behind the first delimiter: of "a\r\nb\r\n" a line receive takes 3 bytes and
    // leaves the rest in place, sparing StepDone from carrying it over again.
    if (m_pDelimiter != nullptr && FindDelimiter(bytes, m_nCarryOver, m_pDelimiter, m_nDelimiterLength, start, next))
        count = std::min(count, next);
    memcpy(transfer.buffer + transfer.done, bytes, count);
    m_nCarryOverStart += count;
    m_nCarryOver -= count;
    if (m_nCarryOver == 0)
        DropCarryOver();
    return count;
}

bool ClsSocketData::CarryOver(const unsigned char* bytes, unsigned long count)
{
    auto* carry = static_cast<unsigned char*>(malloc(count + m_nCarryOver));
    if (carry == nullptr) {
        Trace("malloc() failed\n");
        return false;
    }
    // The returned bytes go in front of what is still carried, since they came earlier in the
    // stream. Both are present when a delimiter was split between two takes and the second took
    // too much.
    memcpy(carry, bytes, count);
    if (m_nCarryOver != 0)
        memcpy(carry + count, m_pCarryOver + m_nCarryOverStart, m_nCarryOver);
    unsigned long total = count + m_nCarryOver;
    // The old block can go only now that its rest is copied; this also resets the start offset to
    // 0 for the new block.
    DropCarryOver();
    m_pCarryOver = carry;
    m_nCarryOver = total;
    return true;
}

void ClsSocketData::Drop(Transfer& transfer)
{
    if (transfer.owned)
        free(transfer.buffer);
    // Everything returns to its default except the generation, which moves on so that a Cycle
    // still on the stack notices the drop.
    transfer = Transfer {.generation = transfer.generation + 1};
}

void ClsSocketData::DropCarryOver()
{
    free(m_pCarryOver);
    m_pCarryOver = nullptr;
    m_nCarryOverStart = 0;
    m_nCarryOver = 0;
}
