#include "core/low/low.hpp"
