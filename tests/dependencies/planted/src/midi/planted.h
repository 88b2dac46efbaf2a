#pragma once
#include "core/result.h"
#include "engine/engine.h"
