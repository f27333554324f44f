#pragma once
#include "sampler/global.h"
#include "testing/fake_slicer_engine.h"

#include <string>

namespace SamplerV2Test
{
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Strova::u64;

inline std::wstring W(const Strova::Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

// Class records join the process's class list: one static record per configuration.
template <void (*kConfigure)(Sampler::Config&)> Sampler::Class& ClassOf()
{
    static Sampler::Class record(1, Strova::MakeView(L"Slicer"), Strova::Key("TestSlicer"), 1,
                                 Strova::MakeView(L"tsl"), kConfigure, Strova::Key("TestSlicerKind"));
    return record;
}
} // namespace SamplerV2Test
