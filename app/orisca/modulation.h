#pragma once
#include "app/orisca/selection.h"
#include "strova/core/function.h"
#include "strova/core/sequence.h"
#include "strova/glx/menu.h"
#include "zove/matrix.h"

// Modulation routing over the groups of a selection: the source and destination menus, new
// connections, and changes of source, destination and amount on every selected group that
// shares the connection. An amount n in -1..1 stands for n^3 x the destination's range.
// Main thread only.
namespace SamplerV3
{
using ModSelection = Tessaline::Selection<Zove::Module, Strova::Object>;

namespace Detail
{
// The source keys after which a source menu shows a separator.
Strova::Sequence<Strova::Key> GetSeparators(ModSelection& selection);
} // namespace Detail

void PopulateAddMenu(Strova::RAZ::Menu& menu, ModSelection& selection);
// "Add Modulator" on every selected group: enabled, amount 0.5.
void AddModulator(ModSelection& selection, Strova::Key source, Strova::Key destination);
void PopulateSourceMenu(Strova::RAZ::Menu& menu, ModSelection& selection, unsigned index);
void SetSource(ModSelection& selection, unsigned index, Strova::Key source);
void PopulateDestMenu(Strova::RAZ::Menu& menu, ModSelection& selection, unsigned index);
// Appends the destinations of the group; a choice calls the function with its key.
void PopulateDestMenu(Strova::RAZ::Menu& menu, Group& group, const Strova::FnOfType<void(Strova::Key)>& onChoose);
// The new destination with the amount rescaled so that the normalised amount stays.
void SetDestination(Zove::Matrix::Component& matrix, unsigned index, Strova::Key destination);
Zove::Matrix::Connection SetDestination(const Zove::Matrix::Map& map, const Zove::Matrix::Connection& connection,
                                        Strova::Key destination);
// The selected groups' matrices whose connection at the index has the same source and
// destination as the matrix's own.
Strova::Array<Zove::Matrix::Component*> GetMatrixTargets(ModSelection& selection, Zove::Matrix::Component& matrix,
                                                          unsigned index);
void SetAmount(Zove::Matrix::Component& matrix, Zove::Component::Record& record, float normalised);
float GetAmount(const Zove::Matrix::Component& matrix, unsigned index);
// The normalised amount of a stored one on a range, and back.
float NormaliseAmount(float amount, float range);
float StoredAmount(float normalised, float range);
Strova::Array<wchar_t> GetDestinationName(const Group& group, const Strova::Key& destination);
void StartModulationDrag(Group& group, Strova::Key source, Strova::RAZ::Object& origin);

// The focus group's matrix, or null.
Zove::Matrix::Component* GetFocusMatrix(ModSelection& selection);
} // namespace SamplerV3
