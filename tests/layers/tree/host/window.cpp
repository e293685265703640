#include "core/high/high.hpp"
#include "host/window.hpp"
