#pragma once

// The file types' null objects are built after the platform's (103), which they refer to.
#define STROVA_FILE_NULL_PRIORITY __attribute__((init_priority(104)))
