#pragma once
// An in-process VST2 effect behind a library object, for fuzz targets and benchmarks that
// cannot load a plug-in file: either every answer comes from a byte source, or the effect
// copies its input to its output.
#include "platform/vst/vst2.h"
#include "strova/system/libraries/dynamic_library.h"

#include <cstdint>

namespace Testing
{
class FakeVst2Library final : public Strova::System::DynamicLibrary
{
public:
    // Answers: with bytes, each dispatcher answer, parameter value and text is read from them
    // (zeros once they run out); without, a copying stereo effect with 4 parameters.
    explicit FakeVst2Library(const std::uint8_t* bytes = nullptr, std::uint32_t size = 0);
    bool Status() const override { return true; }
    Strova::System::BundleRef GetBundleRef() override { return nullptr; }
    void* GetFunction(const char* name) override;
    void OnDelete() const override {}
};
} // namespace Testing
