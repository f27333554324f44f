/*
 * Builds a parameter set on a probe module's own access, backed by a storage whose values the
 * tests can read raw. A device made from another one takes over its parameter definitions but
 * keeps values of its own, which gives a test several items with the same parameter.
 */
#pragma once
// A device of the patch with one parameter of each kind, for the control tests.
#include "engine/tests/support.h"
#include "zove/param.h"

#include <string>

namespace ControlTests
{
using namespace Strova;
using Params = Zove::Param::Component;
using Zove::Param::Properties;

// Cuts trailing zeros, such as a counted terminator, so that the result compares equal to a
// literal. Zeros inside the text stay.
inline std::wstring W(const Array<wchar_t>& text)
{
    std::wstring s(text.GetData(), text.GetSize());
    while (!s.empty() && s.back() == 0)
        s.pop_back();
    return s;
}

// A module with five parameters: Cutoff (real 0..1, step 0.01, default 0.5), Voices (integer
// 1..16, default 4), Mode (list Saw, Square, Tri, Noise), Loop (boolean) and Gain (real,
// flags 0: not editable).
struct Device
{
    // Sharing hands over the same Properties objects, not equal copies. The const_cast is needed
    // because GetProperties yields a const object and the reference takes a mutable one.
    explicit Device(EngineTest::Patch& patch, const Device* shared = nullptr)
    {
        EngineTest::Probe& probe = patch.Add();
        module = &probe;
        Zove::Core::Access& access = probe.GetOwnAccess();
        set = new (*Strova::Detail::kStandardAllocator) Params(access, "ParameterSet");
        storage = new (*Strova::Detail::kStandardAllocator) Zove::Param::Allocation(5);
        const char* keys[5] = {"Cutoff", "Voices", "Mode", "Loop", "Gain"};
        for (u32 i = 0; i < 5; ++i)
            storage->AddParam(access, 1, Key(std::string_view(keys[i])),
                              shared ? Reference<Properties, false>(const_cast<Properties*>(&shared->storage->GetProperties(i)))
                                     : Make(i));
        set->Populate(access, *storage);
    }
    // Makes a new object at each call, so two devices built without sharing have different
    // definitions although names and ranges match.
    static Reference<Properties, false> Make(u32 i)
    {
        auto& heap = *Strova::Detail::kStandardAllocator;
        switch (i)
        {
        case 0:
            return new (heap) Properties(Array<wchar_t>(MakeView(L"Cutoff")), 0.0f, 1.0f, 0.01f, 0.5f, Zove::kAsReal, 1);
        case 1:
            return new (heap) Properties(Array<wchar_t>(MakeView(L"Voices")), s32(1), s32(16), s32(4), 1);
        case 2:
        {
            Array<Array<wchar_t>> labels;
            for (const wchar_t* l : {L"Saw", L"Square", L"Tri", L"Noise"})
                labels.Push(Array<wchar_t>(MakeView(l)));
            return new (heap) Properties(Array<wchar_t>(MakeView(L"Mode")), std::move(labels), 0u, 1);
        }
        case 3:
            return new (heap) Properties(Array<wchar_t>(MakeView(L"Loop")), false, 1);
        default:
            return new (heap) Properties(Array<wchar_t>(MakeView(L"Gain")), 0.0f, 1.0f, 0.0f, 1.0f, Zove::kAsReal, 0);
        }
    }
    DSP::Integral32 Raw(u32 i) const { return storage->GetValue(i); }

    EngineTest::Probe* module = nullptr;
    Params* set = nullptr;
    Reference<Zove::Param::Allocation, false> storage;
};
} // namespace ControlTests
