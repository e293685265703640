#pragma once
// One include of each kind a lower folder may try; only the allowed ones pass.
#include <vector>
#include "core/low/other.hpp"
#include "core/high/high.hpp"
#  include <core/high/high.hpp>
#include "../high/high.hpp"
#include "host/window.hpp"
// #include "core/high/high.hpp" is a comment, not an include
