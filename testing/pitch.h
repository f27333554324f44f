#pragma once
// The pitch of a recorded tone, read by numpy's FFT: the strongest bin of a Hann-windowed
// spectrum, refined by a parabola through the logarithms of it and its neighbours.
#include <vector>

namespace Testing
{
// The frequency in Hz of the strongest partial of the mono samples at the rate; 0 when
// python3 with numpy could not say (the test has then failed, naming the package).
double MeasurePitch(const std::vector<float>& samples, double rate);
// The distance in cents from the reference frequency.
double Cents(double frequency, double reference);
} // namespace Testing
