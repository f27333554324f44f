// What the displays register at start-up: the marker overlay's class, the messages the
// display and its markers emit and the payload type of sample drags, numbered in a fixed
// order, and the marker renderers' table.
#include "dsp/views/sample_markers.h"

namespace DSP
{
namespace
{
template <class T> void Take() { Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<T>::value); }

struct Registrations
{
    Registrations()
    {
        Take<SampleDisplay>();
        Take<SampleDisplay::Markers>();
        Take<SampleDisplay::CStyle>();
        Take<MarkersCStyle>();
        Take<SampleDisplayOpenMsg>();
        Take<SampleDisplayClickMsg>();
        Take<SampleDisplayClickBackgroundMsg>();
        Take<SampleDisplayResolveMissingMsg>();
        Take<MarkersTrimMsg>();
        Take<SampleRefList>();
        // The messages' class records are built where they are named.
        kRecords[0] = &SampleDisplayOpenMsg::kObjectType;
        kRecords[1] = &SampleDisplayClickMsg::kObjectType;
        kRecords[2] = &SampleDisplayClickBackgroundMsg::kObjectType;
        kRecords[3] = &SampleDisplayResolveMissingMsg::kObjectType;
        kRecords[4] = &MarkersTrimMsg::kObjectType;
        table = MarkersCStyle::DrawableTable::kFunctions.data();
    }
    const Strova::ObjectClass* kRecords[5];
    const void* table;
} g_registrations;
} // namespace
} // namespace DSP
