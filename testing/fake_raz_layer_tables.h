#pragma once
#include "strova/glx/fill_layers.h"

#include <utility>
#include <vector>

namespace Testing
{
// Recording entries for the Fill, Gradient and Border variant tables, which the shapes unit
// fills: each records its table, its index and the properties handed over, and makes a
// layer that draws nothing. While it exists.
class FakeRazLayerTables
{
public:
    struct Call
    {
        std::string table; // "fill", "gradient", "border"
        unsigned index;
        Strova::RAZ::Detail::FillLayer::Properties fill;
        Strova::RAZ::Detail::GradientLayer::Properties gradient;
        Strova::RAZ::Detail::BorderLayer::Properties border;
    };
    class Layer : public Strova::RAZ::Detail::Layer
    {
    public:
        void OnDraw(Strova::RAZ::Core::Matrix&, const Strova::RAZ::Size&, Strova::Object&, bool) const override {}
    };

    FakeRazLayerTables()
    {
        Log().clear();
        FillAll(std::make_index_sequence<32>());
    }
    ~FakeRazLayerTables()
    {
        using namespace Strova::RAZ::Detail;
        FillLayer::st_variants = {};
        GradientLayer::st_variants = {};
        BorderLayer::st_variants = {};
        Log().clear();
    }
    FakeRazLayerTables(const FakeRazLayerTables&) = delete;
    FakeRazLayerTables& operator=(const FakeRazLayerTables&) = delete;

    static std::vector<Call>& Log()
    {
        static std::vector<Call> calls;
        return calls;
    }
    // Off where nothing reads the log and layers are made for as long as the program runs.
    static bool& Keeping()
    {
        static bool keeping = true;
        return keeping;
    }

private:
    static Strova::RAZ::Detail::Layer& Made() { return *new (*Strova::Detail::kStandardAllocator) Layer(); }
    template <unsigned I> static Strova::RAZ::Detail::Layer& Fill(const Strova::RAZ::Detail::FillLayer::Properties& p)
    {
        Call c{"fill", I, p, {}, {}};
        if (Keeping()) Log().push_back(c);
        return Made();
    }
    template <unsigned I>
    static Strova::RAZ::Detail::Layer& Gradient(const Strova::RAZ::Detail::GradientLayer::Properties& p)
    {
        Call c{"gradient", I, {}, p, {}};
        if (Keeping()) Log().push_back(c);
        return Made();
    }
    template <unsigned I> static Strova::RAZ::Detail::Layer& Border(const Strova::RAZ::Detail::BorderLayer::Properties& p)
    {
        Call c{"border", I, {}, {}, p};
        if (Keeping()) Log().push_back(c);
        return Made();
    }
    template <std::size_t... I> static void FillAll(std::index_sequence<I...>)
    {
        using namespace Strova::RAZ::Detail;
        ((FillLayer::st_variants[I] = &Fill<I>), ...);
        (((I < 16) ? (GradientLayer::st_variants[I % 16] = &Gradient<I % 16>, 0) : 0), ...);
        (((I < 16) ? (BorderLayer::st_variants[I % 16] = &Border<I % 16>, 0) : 0), ...);
    }
};
} // namespace Testing
