// The DOS file system whole: its names (common/dosnames.h) and its files
// (common/files.h), for code that wants both at once.
#pragma once

#include "common/dosnames.h"
#include "common/files.h"
