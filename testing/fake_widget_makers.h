#pragma once
#include "strova/core/key.h"
#include "strova/glx/object.h"
#include "strova/glx/widget_makers.h"

#include <array>
#include <vector>

namespace Testing
{
// Installs makers for the product widgets' names that make recording objects; the makers of
// before come back when it goes. One at a time.
class FakeWidgetMakers
{
public:
    // What a fake maker made: a plain object that knows its name and creating context.
    class Widget : public Strova::RAZ::Object
    {
    public:
        Widget(Strova::Key widgetName, Strova::VM::Context* creator) : name(widgetName), context(creator) {}
        ~Widget() override { ++Destroyed(); }
        Strova::Key name;
        Strova::VM::Context* context;
    };
    struct Made
    {
        Strova::Key name;
        Strova::VM::Context* context;
        Widget* widget; // not held
    };

    static constexpr std::array<const char*, 5> kNames{"Tessaline::Control", "Tessaline::SampleDisplay", "Tessaline::TableEditor",
                                                       "Tessaline::LfoEditor", "Tessaline::XyPad"};

    FakeWidgetMakers() { Install(std::make_index_sequence<kNames.size()>()); }
    ~FakeWidgetMakers()
    {
        for (std::size_t i = 0; i < kNames.size(); ++i)
            Strova::RAZ::InstallWidgetMaker(Strova::Key(kNames[i]), previous[i]);
        Log().clear();
    }
    FakeWidgetMakers(const FakeWidgetMakers&) = delete;
    FakeWidgetMakers& operator=(const FakeWidgetMakers&) = delete;

    // How many made objects went, since the program started.
    static int& Destroyed()
    {
        static int destroyed = 0;
        return destroyed;
    }
    // Every object made, oldest first.
    static std::vector<Made>& Log()
    {
        static std::vector<Made> made;
        return made;
    }

private:
    template <std::size_t I> static Strova::RAZ::Object& Make(Strova::VM::Context& context)
    {
        Widget* widget = new (*Strova::Detail::kStandardAllocator) Widget(Strova::Key(kNames[I]), &context);
        widget->RetainAtomic();
        Log().push_back({widget->name, &context, widget});
        return *widget;
    }
    template <std::size_t... I> void Install(std::index_sequence<I...>)
    {
        ((previous[I] = Strova::RAZ::InstallWidgetMaker(Strova::Key(kNames[I]), &Make<I>)), ...);
    }

    std::array<Strova::RAZ::WidgetMaker, kNames.size()> previous{};
};
} // namespace Testing
