#pragma once
// The sample's library record, shared with the audio deck: a new zone takes its loop from it.
#include "engine/sample_info.h"
