// ClsSocketData: whole transfers over a ClsSocket. A send delivers a whole buffer; a receive takes exactly
// n bytes, or everything up to a delimiter (the bytes behind it are carried over to the next receive), or
// everything until the peer closes. Each direction is a small state machine driven by OnSend/OnReceive that
// reports one completion per transfer through OnSentData/OnReceivedData.
#pragma once

#include "socket.h"

#include <climits>

// Same thread rules as ClsSocket. A completion callback may start the next transfer, close the socket or
// delete it. Buffers handed to the callbacks belong to the receiver of the call from then on.
class ClsSocketData : public ClsSocket {
public:
    enum eDirection { eDirectionSend, eDirectionReceive };

    static constexpr unsigned long s_receive_step = 65536;        // growing receives start and grow by this
    static constexpr unsigned long s_delimited_limit = 1048576;   // most bytes a receive up to a delimiter holds
    static constexpr unsigned long s_step_timeout = 60000;        // time-out of each socket step, and of a
                                                                  // whole receive up to a delimiter

    ClsSocketData() = default;
    ~ClsSocketData() override;

    // Sends length bytes of the caller's buffer, which must stay valid until OnSentData hands it back.
    // False while a send runs or for a null buffer with a length.
    bool SendData(unsigned char* buffer, unsigned long length);
    // Receives exactly length bytes into the caller's buffer, handed back by OnReceivedData. False while a
    // receive runs or for a null buffer with a length.
    bool ReceiveData(unsigned char* buffer, unsigned long length);
    // Receives up to the delimiter into a new malloc'ed buffer (delimiter not included; at most
    // s_delimited_limit bytes, else the receive fails). The whole receive must end within s_step_timeout
    // of its start, however the bytes trickle in: a head or a line is small, and a peer sending a byte now
    // and then would otherwise hold the connection for ever. The delimiter's bytes are not copied and must
    // stay valid while the receive runs. False while a receive runs, for an empty delimiter or without memory.
    bool ReceiveDataUntilDelimiter(const unsigned char* delimiter, unsigned long delimiterLength);
    // Receives everything until the peer closes into a new malloc'ed buffer; the close completes it with ok
    // true. A TLS peer that goes without close-notify has not closed: the stream may have been cut, and
    // the receive fails. More than limit bytes fail the receive. False while a receive runs or without memory.
    bool ReceiveDataUntilClose(unsigned long limit = ULONG_MAX);
    bool IsSending() const { return m_transfer[eDirectionSend].state != 0; }
    bool IsReceiving() const { return m_transfer[eDirectionReceive].state != 0; }

    // Finds the first occurrence of delimiter in data: start is the index of its first byte, next the index
    // after its last. False when it does not occur or is empty.
    static bool FindDelimiter(const unsigned char* data, unsigned long length, const unsigned char* delimiter,
                              unsigned long delimiterLength, unsigned long& start, unsigned long& next);

protected:
    void OnSecure(int) override {}
    void OnSend(int code) override;
    void OnReceive(int code) override;
    // Completes a receive until close (ok true, whatever the code) and drops every other transfer without a
    // completion. A derived class calls it first; the completion may have deleted the socket on return.
    void OnClose(int code) override;
    // The carried-over bytes: they belong to the connection they came on, and are never taken for bytes of
    // a TLS session started after them.
    unsigned long GetUndeliveredCount() const override { return m_nCarryOver; }
    void DropUndelivered() override { DropCarryOver(); }

    // ok false: the transfer failed after length bytes (time-out, error, the peer closed, no delimiter in time).
    virtual void OnSentData(bool ok, unsigned long length, unsigned char* buffer) = 0;
    virtual void OnReceivedData(bool ok, unsigned long length, unsigned char* buffer) = 0;

    // Runs the direction's state machine until it waits for the socket or has no transfer.
    bool Cycle(eDirection direction);

private:
    enum eState { eIdle, eStep, eStepDone, eFinish };

    struct Transfer {
        unsigned long size = 0;       // wanted bytes, or the capacity of a growing receive
        unsigned long done = 0;       // bytes transferred
        unsigned char* buffer = nullptr;
        bool owned = false;           // malloc'ed here; freed here if the transfer is dropped
        int state = eIdle;
        long long result = 0;         // the last code given to OnSend/OnReceive
        bool busy = false;            // a Cycle of this direction runs
        unsigned generation = 0;      // changes when the transfer is dropped under a running Cycle
        long long started = 0;        // when the transfer began (framework clock, milliseconds)
    };

    bool StartReceive(unsigned char* buffer, unsigned long size, bool owned);
    bool IsGrowing(eDirection direction) const;
    // What is left of a delimited receive's time (left); false once it is spent.
    static bool DelimitedTimeLeft(const Transfer& transfer, unsigned long& left);
    // Moves carried-over bytes into the receive buffer (only up to a delimiter among them); the count.
    unsigned long TakeCarryOver(Transfer& transfer);
    // Puts bytes that arrived behind a delimiter in front of any bytes still carried over.
    bool CarryOver(const unsigned char* bytes, unsigned long count);
    // Handles a step's byte count; false when the transfer has failed.
    bool StepDone(eDirection direction, unsigned long count);
    void Drop(Transfer& transfer);
    void DropCarryOver();

    Transfer m_transfer[2];
    bool m_bUntilClose = false;
    unsigned long m_nUntilCloseLimit = 0;
    const unsigned char* m_pDelimiter = nullptr;
    unsigned long m_nDelimiterLength = 0;
    unsigned long m_nScanned = 0;             // leading bytes of the receive buffer searched in vain
    unsigned char* m_pCarryOver = nullptr;    // malloc'ed
    unsigned long m_nCarryOverStart = 0;      // carried-over bytes not yet handed on start here
    unsigned long m_nCarryOver = 0;           // and are this many
};
