#pragma once
#include "strova/system/base/types.h"
