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
    void Wake() override;

private:
    void WaitOnce();

    XConnection* m_x;
    int m_wake;
};
} // namespace Platform::Runloop
