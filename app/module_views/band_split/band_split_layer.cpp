/*
 * Draws the band split display from the LayerData that the view keeps on it. Create takes the font
 * and colours from the style; after that OnAlign turns the data's count and frequencies into a
 * finished list of graphics with colours, and OnDraw only replays that list. New frequencies
 * therefore show only once the display is aligned again, which the view asks for when its cached
 * values change.
 */
#include "app/module_views/band_split/band_split_layer.h"

#include "app/module_views/band_split/band_split_scale.h"
#include "engine/values.h"
#include "strova/glx/geometry.h"
#include "strova/glx/library.h"
#include "strova/glx/shape_layers.h"
#include "strova/glx/style.h"
#include "strova/glx/text_fit.h"
#include "strova/glx/value_parsers.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using RAZ::Detail::ByteView;
using Strova::u32;

namespace
{
RAZ::Detail::Font& FindFont(const RAZ::Style& style, Strova::Key name)
{
    const Strova::Address address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<RAZ::Detail::Font>::value), name);
    const Strova::Object* found = RAZ::Detail::FindResource(style, address, RAZ::Detail::Font::kObjectType);
    return found ? const_cast<RAZ::Detail::Font&>(static_cast<const RAZ::Detail::Font&>(*found)) : RAZ::library->nullFont;
}

Strova::Address DataAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<BandSplitView::LayerData>(), Strova::Key());
}
} // namespace

RAZ::Detail::Layer& BandSplitView::Layer::Create(const RAZ::Style& style, const Arguments& arguments)
{
    auto* layer = new (*Strova::Detail::kStandardAllocator) Layer();
    // The null font goes in first, and FindFont falls back to it too, so font is never empty and
    // OnAlign can use it unchecked.
    layer->font = Strova::Reference<RAZ::Detail::Font>(&RAZ::library->nullFont);
    if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Strova::Key("font")))
        layer->font = Strova::Reference<RAZ::Detail::Font>(&FindFont(style, RAZ::Detail::KeyOf(*a)));
    // A colour the style leaves out keeps the layer's default white.
    const std::pair<const char*, RAZ::Colour*> colours[] = {{"grid-colour", &layer->gridColour},
                                                            {"grid-text-colour", &layer->gridTextColour},
                                                            {"line-colour", &layer->lineColour},
                                                            {"text-colour", &layer->textColour}};
    for (auto [name, colour] : colours)
        if (const ByteView* a = RAZ::Detail::FindArgument(arguments, Strova::Key(std::string_view(name))))
            RAZ::Detail::ParseColour(*a, *colour);
    return *layer;
}

Strova::Reference<Strova::Object, false> BandSplitView::Layer::CreateState(RAZ::Object& object) const
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(DataAddress(), found);
    // The view stores its data under this address before styling the display, so that object is
    // found and shared: the view writes the frequencies, the layer reads them. An object without
    // one gets an empty LayerData, whose count of 0 leaves the grid alone to draw.
    if (!found || !found->Is<LayerData>())
    {
        found = new (*Strova::Detail::kStandardAllocator) LayerData();
        object.OnStoreObject(DataAddress(), Strova::Reference<Strova::Object>(found));
    }
    return Strova::Reference<Strova::Object, false>(found);
}

void BandSplitView::Layer::OnAlign(RAZ::Object& object, Strova::Reference<Strova::Object, false>& state, float&) const
{
    if (!state->Is<LayerData>()) return;
    LayerData& data = static_cast<LayerData&>(*state);
    const float w = object.size.width, h = object.size.height;
    const RAZ::Size unit(1.0f, 1.0f);
    while (!data.texts.Empty())
        data.texts.Remove(data.texts.GetSize() - 1);
    data.draws.clear();
    // Slot 0 is kept for the grid lines, which must be drawn first but are complete only after the
    // loop below has already appended its labels.
    data.draws.resize(1);
    auto label = [&](const Strova::Array<wchar_t>& text, RAZ::Point at, const RAZ::Colour& colour) {
        RAZ::Detail::Font::Text& made = font->CreateText(text.GetView(), at, unit);
        Strova::Reference<RAZ::Detail::Font::Text> held(&made);
        data.draws.emplace_back(held->graphic, colour);
        data.texts.Push(std::move(held));
    };

    RAZ::Detail::Points& points = RAZ::Detail::TakePointWorkspace();
    points.Clear();
    const float gridY = RAZ::Detail::AlignText(*font, {}, object.size, RAZ::kAlignmentBottomLeft).y - 6.0f;
    for (float g : BandSplitScale::kGrid)
    {
        // At width 800 the 100 Hz line has x = 91: its label starts at 97 and the line runs at
        // 91.5, the middle of that column.
        const float x = BandSplitScale::ToPosition(g, w);
        label(Engine::FrequencyToString(g, false), RAZ::Point(x + 6.0f, gridY), gridTextColour);
        if (g != BandSplitScale::kGrid[0])
        {
            points.Push(RAZ::Point(x + 0.5f, 2.5f));
            points.Push(RAZ::Point(x + 0.5f, h - 1.5f));
        }
    }
    data.draws[0] = {Strova::Reference<Strova::System::Graphic>(&RAZ::Detail::MakeGraphic(Strova::System::kPrimitiveLines, points)),
                     gridColour};
    // One workspace serves both graphics; uncleared, the bars' triangles would begin with the
    // grid's line points.
    points.Clear();

    const float lineY = RAZ::Detail::AlignText(*font, {}, object.size, RAZ::kAlignmentTopLeft).y + 6.0f;
    // The second limit matches the three slots of frequencies.
    for (u32 i = 0; i < data.count && i < 3; ++i)
    {
        const float x = BandSplitScale::ToPosition(data.frequencies[i], w);
        label(Engine::FrequencyToString(data.frequencies[i], true), RAZ::Point(x + 7.0f, lineY), textColour);
        // The bar covers x to x + 2, so the label at x + 7 clears it by 5 points.
        RAZ::Detail::AddRectFill(points, RAZ::Rect(x, 2.0f, 2.0f, h - 4.0f));
    }
    data.draws.emplace_back(
        Strova::Reference<Strova::System::Graphic>(&RAZ::Detail::MakeGraphic(Strova::System::kPrimitiveTriangles, points)),
        lineColour);
    points.Clear();
}

void BandSplitView::Layer::OnDraw(RAZ::Core::Matrix& matrix, const RAZ::Size&, Strova::Object& state, bool) const
{
    if (!state.Is<LayerData>()) return;
    const LayerData& data = static_cast<const LayerData&>(state);
    const Strova::System::Transform& t = matrix.GetTransform();
    // Grid lines, grid labels, crossover labels, then the bars.
    for (const auto& [graphic, colour] : data.draws)
        if (!graphic.IsNull()) graphic->Render(t, RAZ::Detail::ToSystem(colour));
}

// Ties the layer name "BandSplit" to Create.
const RAZ::Detail::Layer::Class BandSplitView::Layer::kClass(Strova::ArrayViewOfType<const char>("BandSplit"),
                                                             &BandSplitView::Layer::Create);
} // namespace Tessaline
