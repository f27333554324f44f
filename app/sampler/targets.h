#pragma once
// Which selected groups a matrix edit reaches, how a destination is named and chosen, and the
// change of a connection's destination that keeps the amount's size relative to the range.
// Main thread only.
#include "app/sampler/selection.h"
#include "sampler_v3/global.h"
#include "strova/core/function.h"
#include "strova/glx/menu.h"
#include "zove/matrix.h"

namespace Sampler
{
using SamplerV3::kDstAmp;
using SamplerV3::kDstAmpEnvAtk;
using SamplerV3::kDstAmpEnvDcy;
using SamplerV3::kDstFX;
using SamplerV3::kDstLfoAmp;
using SamplerV3::kDstLoop;
using SamplerV3::kDstModEnvAtk;
using SamplerV3::kDstModEnvDcy;
using SamplerV3::kDstPan;
using SamplerV3::kDstPitch;
using SamplerV3::kDstStart;
using SamplerV3::kSrcAT;
using SamplerV3::kSrcLfo;
using SamplerV3::kSrcModEnv;
using SamplerV3::kSrcRandom1;
using SamplerV3::kSrcRandom2;
using SamplerV3::kSrcTable;
using SamplerV3::kSrcXYZ;

using MatrixTargets = Strova::Array<Zove::Matrix::Component*>;

// The matrix of every selected group, in selection order, whose connection at the index has the
// reference's source and destination (flags and amount may differ).
MatrixTargets GetMatrixTargets(Selection& selection, const Zove::Matrix::Component& reference, u32 index);
// FX destinations: the slot type's short code, a space and the parameter's name; any other key
// the map's name (the null destination's for a key it does not hold).
Strova::Array<wchar_t> GetDestinationName(const Group& group, Strova::Key destination);

// The group's destination tree: the five fixed ones, the voice-effect parameters flagged as
// modulation targets, the envelope times and the LFO amounts. A choice calls back with its key.
void PopulateDestMenu(Strova::RAZ::Menu& menu, const Group& group, const Strova::FnOfType<void(Strova::Key)>& choose);
// The focused group's tree; a choice sets the destination on every target of the row, one step.
void PopulateDestMenu(Strova::RAZ::Menu& menu, Selection& selection, u32 index);

// One step "Set Modulation Destination" on the connection; the amount keeps its size relative
// to the destination's range (and is clamped to the new one).
void SetDestination(Zove::Matrix::Component& component, u32 index, Strova::Key destination);
Zove::Matrix::Connection SetDestination(const Zove::Matrix::Map& map, Zove::Matrix::Connection connection,
                                        Strova::Key destination);

// The matrix component of the focused group, or null.
Zove::Matrix::Component* GetFocusMatrix(Selection& selection);
} // namespace Sampler
