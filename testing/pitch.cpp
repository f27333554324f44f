/*
 * Pipes the samples as raw float32 bytes into a Python script and parses the frequency it prints;
 * a failed run is recorded as a test failure and gives 0.
 */
#include "testing/pitch.h"

#include "testing/tool_runner.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace Testing
{
namespace
{
// The search skips the first and last bins, so the peak k has both neighbours; the + 1 undoes the
// slice's offset. Adding 1e-30 keeps the logarithm of a zero bin finite.
const char kScript[] = R"(
import sys, numpy as np
rate = float(sys.argv[1])
x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)
s = np.abs(np.fft.rfft(x * np.hanning(len(x))))
k = int(np.argmax(s[1:-1])) + 1
a, b, c = np.log(s[k - 1:k + 2] + 1e-30)
print('%.6f' % ((k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(x)))
)";
} // namespace

double MeasurePitch(const std::vector<float>& samples, double rate)
{
    if (!ExpectPythonModule("numpy", "python3-numpy")) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
    const PythonRun run = RunPython(kScript, bytes, {std::to_string(rate)});
    if (run.status != 0)
    {
        ADD_FAILURE() << "python3 failed (status " << run.status << "), run scripts/setup:\n" << run.err;
        return 0;
    }
    return std::stod(run.out);
}

// Negative below the reference; 880 against 440 gives 1200, an octave.
double Cents(double frequency, double reference) { return 1200.0 * std::log2(frequency / reference); }
} // namespace Testing
