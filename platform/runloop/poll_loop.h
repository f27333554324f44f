#pragma once
#include "platform/runloop/loop.h"

namespace Platform::Runloop
{
class XConnection;

// The Linux loop: ppoll() over an eventfd, the X connection when there is one and the
// watched descriptors, with the timeout of the earliest timer on CLOCK_MONOTONIC.
class PollLoop final : public Loop
{
public:
    explicit PollLoop(XConnection* x);
    ~PollLoop() override;

    double Now() const override;
    void Run() override;
    void RunOnce() override;
    void Wake() override;

private:
    // Waits for the earliest timer, or not at all.
    void WaitOnce(bool wait);

    XConnection* m_x;
    int m_wake;
};
} // namespace Platform::Runloop
