#pragma once
#include "core/low/low.hpp"
