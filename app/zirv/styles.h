#pragma once
// The slicer editor's look: its sheet "zirv-styles.txt" with the styles the editor's parts ask
// for, resolved once, and the texts of its popups. A style the sheet lacks is the null style,
// never null. Main thread only.
#include "quib/kit/css.h"
#include "strova/core/the.h"
#include "strova/glx/style.h"

namespace Zirv
{
using WideView = Strova::ArrayViewOfType<const wchar_t>;

// The labelled numeric row of the editor's fields: a value editor and its label.
using PropertyRow = Quib::Property<Strova::RAZ::Object, Strova::RAZ::DragEdit, Strova::RAZ::Label>;
using StyledPropertyRow = Quib::StyledType<PropertyRow, 4u>;

class Styles : public Quib::CSS
{
public:
    using Style = const Strova::RAZ::Style*;

    // The process's registry, built on first use and kept while an editor holds it.
    static Styles& Acquire();
    static bool IsAwake();

    Styles();
    ~Styles() override;

    Strova::Reference<Strova::Object> sheet;
    Style root;
    Style editor;
    Style header, headerPlay, headerMidi, headerPoly, headerPanic;
    Style sliceDisplay, mapping, sampleDisplay, zoombar, trim, selection, highlight, dim;
    Style properties, section, keyValue, track, trimTab, marker, loop, power, unlink, tail, release, loopFlip, tempo,
        exportCell, exportMidi, exportSlice, exportLoop, exportOptions;
    Style sectionStyle, sectionHeader, sectionPower, sectionIndex;
    Style paramArea, all, dec, inc, popup, subPopup, root_, rootKey, rootClear, param, subParam, modulator,
        modulatorDisplay, sensitivity, sensitivityPoti, voiceFx;
    Style footer, footerPopup, footerMatrix;
    Style sliceSection;
    Style sliceMarkers;
};

// The live registry; valid while an editor holds one.
extern Styles* styles;

// Texts of the popups, in index order.
inline constexpr WideView kSliceModes[4] = {WideView(L"Detect", 6), WideView(L"Grid", 4), WideView(L"Split", 5),
                                            WideView(L"Manual", 6)};
inline constexpr WideView kGridOptions[9] = {WideView(L"4/1", 3),  WideView(L"2/1", 3),  WideView(L"1/1", 3),
                                             WideView(L"1/2", 3),  WideView(L"1/4", 3),  WideView(L"1/8", 3),
                                             WideView(L"1/16", 4), WideView(L"1/32", 4), WideView(L"1/64", 4)};
// One option index serves both tables: the first three name no split.
inline constexpr WideView kSplitOptions[9] = {WideView(),          WideView(),          WideView(),
                                              WideView(L"2", 1),   WideView(L"4", 1),   WideView(L"8", 1),
                                              WideView(L"16", 2),  WideView(L"32", 2),  WideView(L"64", 2)};
inline constexpr WideView kChokeGroups[9] = {WideView(L"OFF", 3), WideView(L"1", 1), WideView(L"2", 1),
                                             WideView(L"3", 1),   WideView(L"4", 1), WideView(L"5", 1),
                                             WideView(L"6", 1),   WideView(L"7", 1), WideView(L"8", 1)};
inline constexpr WideView kExportModes[3] = {WideView(L"MIDI Sequence", 13), WideView(L"Selected Slices", 15),
                                             WideView(L"Entire Loop", 11)};
// Quantisation of tempo edits: whole beats per minute when dragged, 2^-16 when typed.
inline constexpr float kQ[2] = {1.0f, 1.52587890625e-05f};
} // namespace Zirv
