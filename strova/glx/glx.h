#pragma once
// The RAZ toolkit core in one include.
#include "strova/glx/core_object.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layer.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/glx/style.h"
#include "strova/glx/window.h"
