#pragma once
// The core runtime in one include.
#include "strova/core/allocator.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/library.h"
#include "strova/core/object.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/the.h"
